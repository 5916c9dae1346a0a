// Plays the person in front of a desktop window, on the X display of $DISPLAY, through the
// X server itself: pointer and keys go in through the XTest extension and the close
// request is the one a window manager sends, so the window's program receives them as it
// would from a desktop.
//   window-driver wait NAME              until a mapped window titled NAME exists
//   window-driver click NAME X Y         left click at (X, Y) from the window's top-left
//   window-driver key NAME KEYSYM        press and release a key ("space", "a", ...)
//   window-driver close NAME             ask the window to close (WM_DELETE_WINDOW)
//   window-driver clipboard NAME         print the desktop clipboard's text (UTF-8)
//   window-driver copy NAME TEXT         put TEXT on the desktop clipboard, as another
//                                        program copying it; serves it until one paste
//                                        has taken it (at most 20 s)
// Each waits at most 20 s for the window and exits 1 with a message when it is not there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool Mapped(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

Window Find(Display* d, Window from, const std::string& name) {
    char* title = nullptr;
    if (XFetchName(d, from, &title) != 0 && title != nullptr) {
        const bool match = name == title;
        XFree(title);
        if (match && Mapped(d, from)) {
            return from;
        }
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, from, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            found = Find(d, children[i], name);
        }
        XFree(children);
    }
    return found;
}

Window Await(Display* d, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (Window w = Find(d, DefaultRootWindow(d), name); w != 0) {
            return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void Click(Display* d, Window w, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

bool Key(Display* d, Window w, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
        std::fprintf(stderr, "window-driver: no key %s\n", name);
        return false;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return true;
}

void Close(Display* d, Window w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

// Waits, until `until` at the latest, for the next event of `type`, passing over others.
bool NextEventOf(Display* d, int type, std::chrono::steady_clock::time_point until, XEvent& e) {
    while (std::chrono::steady_clock::now() < until) {
        if (XPending(d) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XNextEvent(d, &e);
        if (e.type == type) {
            return true;
        }
    }
    return false;
}

// Asks the clipboard's owner for its text, as a program pasting it would. A copy made just
// now may not have reached the X server yet (the owner's requests wait in its output buffer
// until it next talks to the server), so an answer of "no owner" is asked again.
bool PrintClipboard(Display* d) {
    const Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom into = XInternAtom(d, "WINDOW_DRIVER_PASTE", False);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XConvertSelection(d, clipboard, utf8, into, me, CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    XEvent e;
    while (NextEventOf(d, SelectionNotify, until, e)) {
        if (e.xselection.property == None) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            XConvertSelection(d, clipboard, utf8, into, me, CurrentTime);
            XFlush(d);
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, me, into, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        std::fwrite(data, 1, count, stdout);
        std::fputc('\n', stdout);
        XFree(data);
        return true;
    }
    std::fprintf(stderr, "window-driver: the clipboard gave no text\n");
    return false;
}

// Owns the clipboard with `text` and answers paste requests until one took the text.
bool ServeClipboard(Display* d, const std::string& text) {
    const Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    XSetSelectionOwner(d, clipboard, me, CurrentTime);
    XFlush(d);
    if (XGetSelectionOwner(d, clipboard) != me) {
        std::fprintf(stderr, "window-driver: cannot own the clipboard\n");
        return false;
    }
    std::printf("copied\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    XEvent e;
    while (NextEventOf(d, SelectionRequest, until, e)) {
        const XSelectionRequestEvent& request = e.xselectionrequest;
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        bool taken = false;
        if (request.target == utf8) {
            XChangeProperty(d, request.requestor, request.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            taken = true;
        } else if (request.target == targets) {
            const Atom offered[] = {targets, utf8};
            XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else {
            reply.xselection.property = None;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
        if (taken) {
            return true;
        }
    }
    std::fprintf(stderr, "window-driver: nobody pasted the clipboard\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window-driver wait|click|key|close NAME [ARGS]\n");
        return 2;
    }
    const std::string command = argv[1];
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "window-driver: cannot open the display\n");
        return 1;
    }
    int status = 0;
    const Window w = Await(d, argv[2]);
    if (w == 0) {
        std::fprintf(stderr, "window-driver: no window titled %s\n", argv[2]);
        status = 1;
    } else if (command == "click" && argc == 5) {
        Click(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (command == "key" && argc == 4) {
        status = Key(d, w, argv[3]) ? 0 : 1;
    } else if (command == "clipboard") {
        status = PrintClipboard(d) ? 0 : 1;
    } else if (command == "copy" && argc == 4) {
        status = ServeClipboard(d, argv[3]) ? 0 : 1;
    } else if (command == "close") {
        Close(d, w);
    } else if (command != "wait") {
        std::fprintf(stderr, "window-driver: unknown command %s\n", command.c_str());
        status = 2;
    }
    XCloseDisplay(d);
    return status;
}
