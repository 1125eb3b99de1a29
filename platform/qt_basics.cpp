// Movie services: result codes, fixed-point helpers, memory blocks, start-up,
// user data, fonts and the window/controller bookkeeping.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/media_internal.h"

namespace qt {

namespace {
// Per-thread state: each thread keeps its own last movie error, memory error, current port and
// text size.
thread_local OSErr tMoviesError = noErr;
thread_local OSErr tMemError = noErr;
thread_local CGrafPtr tCurrentPort = nullptr;
thread_local int16_t tTextSize = 12;
}  // namespace

void SetMoviesError(OSErr err) { tMoviesError = err; }
OSErr GetMoviesError() { return tMoviesError; }

// Unpacks the code most significant byte first. Bytes outside printable ASCII (0x20..0x7e) stay
// '?'.
std::string FourCCString(OSType code) {
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        char c = char((code >> (24 - 8 * i)) & 0xff);
        if (c >= 0x20 && c < 0x7f) s[size_t(i)] = c;
    }
    return s;
}

Fixed FixRatio(int16_t numer, int16_t denom) {
    if (denom == 0) return 0;
    // The shift is done in 64 bits so numer << 16 cannot overflow, and the quotient truncates
    // toward zero. Example: FixRatio(1, 3) = 65536 / 3 = 21845.
    return Fixed((int64_t(numer) << 16) / denom);
}

void MacOffsetRect(Rect* r, int16_t dh, int16_t dv) {
    if (!r) return;
    // Coordinates wrap in 16 bits rather than clamp.
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

void SetIdentityMatrix(MatrixRecord* m) {
    if (m) *m = MatrixRecord{};
}

void TranslateMatrix(MatrixRecord* m, Fixed dx, Fixed dy) {
    if (!m) return;
    // Row 2 holds the translation in 16.16, so dx and dy are added directly.
    m->matrix[2][0] += dx;
    m->matrix[2][1] += dy;
}

// ---------------------------------------------------------------- memory
Handle NewHandle(int64_t size) {
    if (size < 0) {
        tMemError = paramErr;
        return nullptr;
    }
    try {
        auto* h = new HandleObject;
        // resize value-initialises, so every byte of the new block is zero.
        h->bytes.resize(size_t(size));
        tMemError = noErr;
        return h;
    } catch (const std::bad_alloc&) {
        tMemError = memFullErr;
        return nullptr;
    }
}

Handle NewHandleClear(int64_t size) { return NewHandle(size); }  // vectors start zeroed

void DisposeHandle(Handle h) {
    // Deleting null is allowed and still resets MemError.
    delete h;
    tMemError = noErr;
}

int64_t GetHandleSize(Handle h) { return h ? int64_t(h->bytes.size()) : 0; }

void SetHandleSize(Handle h, int64_t size) {
    if (!h || size < 0) {
        tMemError = paramErr;
        return;
    }
    try {
        // Growing zero-fills the new bytes; shrinking keeps the front of the block.
        h->bytes.resize(size_t(size));
        tMemError = noErr;
    } catch (const std::bad_alloc&) {
        tMemError = memFullErr;
    }
}

// The bytes move only on resize, so these calls just check for null.
void HLock(Handle h) { tMemError = h ? noErr : paramErr; }
void HUnlock(Handle h) { tMemError = h ? noErr : paramErr; }
void MoveHHi(Handle h) { tMemError = h ? noErr : paramErr; }

OSErr PtrToHand(const void* src, Handle* out, int64_t size) {
    // A null source is allowed only for size 0. Every result is also stored for MemError.
    if (!out || size < 0 || (!src && size > 0)) return tMemError = paramErr;
    *out = NewHandle(size);
    // NewHandle has already stored its failure code in tMemError.
    if (!*out) return tMemError;
    if (size > 0) std::memcpy((*out)->bytes.data(), src, size_t(size));
    return tMemError = noErr;
}

OSErr MemError() { return tMemError; }

// ---------------------------------------------------------------- start and end
OSErr InitializeQTML(int32_t) {
    // Limits the FFmpeg libraries' logging to errors for the whole process.
    av_log_set_level(AV_LOG_ERROR);  // the libraries' notes are not for the user
    return Ok();
}
void TerminateQTML() {}
OSErr EnterMovies() { return Ok(); }
void ExitMovies() {}

OSErr Gestalt(OSType selector, int32_t* response) {
    if (!response) return paramErr;
    if (selector != fourcc::kGestaltQuickTime) return paramErr;
    *response = 0x07608000;
    return noErr;
}

// ---------------------------------------------------------------- user data
OSErr NewUserData(UserData* out) {
    if (!out) return Fail(paramErr);
    *out = new UserDataObject;
    return Ok();
}

OSErr AddUserDataText(UserData ud, const std::string& text, OSType udType, int32_t, int16_t) {
    if (!ud) return Fail(paramErr);
    // Entries accumulate in call order; the index and region arguments are ignored.
    ud->texts.emplace_back(udType, text);
    return Ok();
}

OSErr DisposeUserData(UserData ud) {
    delete ud;
    return Ok();
}

// ---------------------------------------------------------------- fonts
void GetFNum(const std::string&, int16_t* familyId) {
    if (familyId) *familyId = 0;
}
void TextFont(int16_t) {}
void TextFace(int16_t) {}
// Sizes of zero or less fall back to 12.
void TextSize(int16_t size) { tTextSize = size > 0 ? size : 12; }

void GetFontInfo(FontInfo* info) {
    if (!info) return;
    // Fixed metrics derived from the size: ascent about 3/4 and descent about 1/4, both rounded
    // up. Example: size 12 gives ascent 9, descent 3 and widMax 12.
    info->ascent = int16_t((tTextSize * 3 + 3) / 4);
    info->descent = int16_t((tTextSize + 3) / 4);
    info->widMax = tTextSize;
    info->leading = 0;
}

// ---------------------------------------------------------------- windows, controller
namespace {
// Maps native windows to ports in a linear list guarded by one mutex that all threads share.
struct PortRegistry {
    std::mutex lock;
    std::vector<std::pair<void*, GWorldObject*>> ports;
};
PortRegistry& Ports() {
    // A function-local static, built on first use; its initialisation is thread-safe under C++11.
    static PortRegistry r;  // the association of native windows with ports
    return r;
}
}  // namespace

CGrafPtr CreatePortAssociation(void* nativeWindow, void*, int32_t) {
    if (!nativeWindow) return nullptr;
    PortRegistry& r = Ports();
    std::lock_guard<std::mutex> g(r.lock);
    // Asking again for the same window returns its existing port, so each window has at most one
    // port.
    for (auto& p : r.ports)
        if (p.first == nativeWindow) return p.second;
    auto* port = new GWorldObject;
    r.ports.emplace_back(nativeWindow, port);
    return port;
}

void DestroyPortAssociation(CGrafPtr port) {
    if (!port) return;
    PortRegistry& r = Ports();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = std::find_if(r.ports.begin(), r.ports.end(),
                           [&](const auto& p) { return p.second == port; });
    if (it == r.ports.end()) return;
    // Only the calling thread's current port can be reset here, since the current port is
    // thread-local.
    if (tCurrentPort == port) tCurrentPort = nullptr;
    delete it->second;
    r.ports.erase(it);
}

CGrafPtr GetNativeWindowPort(void* nativeWindow) {
    if (!nativeWindow) return nullptr;
    PortRegistry& r = Ports();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto& p : r.ports)
        if (p.first == nativeWindow) return p.second;
    return nullptr;
}

void GetGWorld(CGrafPtr* port, GDHandle* device) {
    if (port) *port = tCurrentPort;
    if (device) *device = nullptr;
}

void SetGWorld(CGrafPtr port, GDHandle) { tCurrentPort = port; }

void NativeEventToMacEvent(const NativeEvent* native, EventRecord* event) {
    if (!event) return;
    *event = EventRecord{};
    if (!native) return;
    event->message = native->message;
    event->when = native->time;
    // Coordinates beyond 16 bits are clamped, not wrapped.
    event->whereH = int16_t(std::clamp(native->x, -32768, 32767));
    event->whereV = int16_t(std::clamp(native->y, -32768, 32767));
}

MovieController NewMovieController(Movie movie, const Rect* movieRect, int32_t) {
    if (!movie) {
        Fail(invalidMovie);
        return nullptr;
    }
    auto* mc = new MovieControllerObject;
    mc->movie = movie;
    // Without a rectangle the controller takes the movie's box.
    mc->box = movieRect ? *movieRect : movie->box;
    Ok();
    return mc;
}

void DisposeMovieController(MovieController mc) { delete mc; }

int32_t MCIsPlayerEvent(MovieController, const EventRecord*) { return 0; }

OSErr MCDoAction(MovieController mc, int16_t, void*) { return mc ? noErr : paramErr; }

OSErr MCGetControllerBoundsRect(MovieController mc, Rect* bounds) {
    if (!mc || !bounds) return paramErr;
    *bounds = mc->box;
    // Only the bottom grows, by mcControllerHeight, to make room for the bar below the movie.
    bounds->bottom = int16_t(bounds->bottom + mcControllerHeight);
    return noErr;
}

Movie MCGetMovie(MovieController mc) { return mc ? mc->movie : nullptr; }

void SizeWindow(CGrafPtr, int16_t, int16_t, bool) {}

}  // namespace qt
