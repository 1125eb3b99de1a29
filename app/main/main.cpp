// Korvyn Plexor: the program as a window.
//   plexor [MOVIE]
#include <QApplication>

#include "app/simple_edit_app.h"

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Korvyn Plexor");
    // The option pages and the batch window are windows of their own; the
    // program ends when the main window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    CSimpleEditMFCApp app;
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    if (!app.InitInstance(args)) {
        app.ExitInstance();
        return 1;
    }
    int status = QApplication::exec();
    app.ExitInstance();
    return status;
}
