#include "engine/output_movie.h"

#include <filesystem>
#include <system_error>

#include "engine/user_interface.h"

void EndOutputMovie(qt::Movie& movie, qt::MovieFile& file, const std::string& folder, bool reportFailure)
{
    if (!movie)
        return;
    const qt::OSErr err = qt::AddMovieResource(movie, file, nullptr, nullptr);
    if (reportFailure)
        ShowQtError(err, "AddMovieResource Error");
    qt::CloseMovieFile(file);
    qt::DisposeMovie(movie);
    file = nullptr;
    movie = nullptr;
    std::error_code ec;
    std::filesystem::remove(folder + "newmovie.mov.#res", ec);
}
