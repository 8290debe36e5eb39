// Benchmark probe: waits for a top-level window with the given name and then
// for its first paint, sampling the screen pixels of the window's central area.
//   kyd-paint-watch <window name> <start ns, CLOCK_REALTIME> [paint|content]
// Prints "<ms to first paint> <ms to visible content>" (content, the
// default) or "<ms to first paint>" (paint):
//   first paint: the web view has painted (at least half of the samples are
//     white, or at least 4 distinct colours appear);
//   visible content: at least 4 distinct colours appear (text, images).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

double sinceMs(long long startNs) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long now = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return static_cast<double>(now - startNs) / 1e6;
}

// The first viewable window of at least 64 x 64 pixels with that name (GTK
// also names its small hidden leader window).
Window findByName(Display* d, Window w, const char* name) {
    char* wn = nullptr;
    if (XFetchName(d, w, &wn) && wn != nullptr) {
        bool match = std::strcmp(wn, name) == 0;
        XFree(wn);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= 64 && a.height >= 64) {
            return w;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == 0; ++i) found = findByName(d, children[i], name);
        if (children != nullptr) XFree(children);
    }
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: kyd-paint-watch <window name> <start ns> [paint|content]\n");
        return 2;
    }
    const char* name = argv[1];
    long long start = std::atoll(argv[2]);
    bool paintOnly = argc == 4 && std::strcmp(argv[3], "paint") == 0;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "kyd-paint-watch: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(d);
    double firstPaint = -1;
    for (;;) {
        if (sinceMs(start) > 60000) {
            std::fprintf(stderr, "kyd-paint-watch: nothing painted within 60 s\n");
            return 1;
        }
        Window w = findByName(d, root, name);
        XWindowAttributes a;
        if (w == 0 || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 64 ||
            a.height < 64) {
            continue;
        }
        int x, y;
        Window child;
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        // The central half of the window, read from the screen.
        XImage* img = XGetImage(d, root, x + a.width / 4, y + a.height / 4, static_cast<unsigned>(a.width / 2),
                                static_cast<unsigned>(a.height / 2), AllPlanes, ZPixmap);
        if (img == nullptr) continue;
        std::set<unsigned long> colours;
        int white = 0, total = 0;
        for (int sy = 0; sy < img->height; sy += 4) {
            for (int sx = 0; sx < img->width; sx += 4) {
                unsigned long p = XGetPixel(img, sx, sy) & 0xFFFFFF;
                colours.insert(p);
                white += p == 0xFFFFFF;
                ++total;
            }
        }
        XDestroyImage(img);
        bool content = colours.size() >= 4;
        if (firstPaint < 0 && (content || white * 2 >= total)) firstPaint = sinceMs(start);
        if (paintOnly && firstPaint >= 0) {
            std::printf("%.0f\n", firstPaint);
            return 0;
        }
        if (content) {
            std::printf("%.0f %.0f\n", firstPaint, sinceMs(start));
            return 0;
        }
    }
}
