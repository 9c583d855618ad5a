/* A stand-in for the few user32 (and kernel32) functions the helper script's native class
   imports, so that the compiled class can run under Mono here. Every call that acts is reported
   on standard output. The windows under any parent are 10, 11 and 12, of the classes "Other",
   "InputSiteWindowClass" and "InputSiteWindowClass". The top-level windows are 20 ("Phone Link",
   process 1020), 21 (hidden) and 22 ("Browser", process 1022). Window 50 is in front, on thread
   500; this thread is 400. SetForegroundWindow lets 70 through at once, 71 only after an Alt key
   press and release, 72 only while input is attached to the front thread, and nothing else.
   Only the Unicode names exist, as in the real user32. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int (*EnumWindowsProc)(intptr_t window, intptr_t parameter);

static int altReleased = 0;
static int attached = 0;

int PostMessageW(intptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    printf("post %ld 0x%x %lu 0x%lx\n", (long)window, message, (unsigned long)wParam,
           (unsigned long)lParam);
    fflush(stdout);
    return 1;
}

int EnumChildWindows(intptr_t parent, EnumWindowsProc callback, intptr_t parameter) {
    for (intptr_t window = 10; window <= 12; ++window) {
        printf("visit %ld\n", (long)window);
        fflush(stdout);
        if (!callback(window, parameter)) {
            break;
        }
    }
    return parent != 0;
}

static int copyName(const char* name, uint16_t* buffer, int capacity) {
    int length = 0;
    while (name[length] != '\0' && length + 1 < capacity) {
        buffer[length] = (uint16_t)name[length];
        ++length;
    }
    buffer[length] = 0;
    return length;
}

int GetClassNameW(intptr_t window, uint16_t* buffer, int capacity) {
    return copyName(window == 10 ? "Other" : "InputSiteWindowClass", buffer, capacity);
}

int EnumWindows(EnumWindowsProc callback, intptr_t parameter) {
    for (intptr_t window = 20; window <= 22; ++window) {
        if (!callback(window, parameter)) {
            break;
        }
    }
    return 1;
}

int IsWindowVisible(intptr_t window) {
    return window != 21;
}

uint32_t GetWindowThreadProcessId(intptr_t window, uint32_t* processId) {
    if (processId != NULL) {
        *processId = (uint32_t)(1000 + window);
    }
    return window == 50 ? 500 : 0;
}

int GetWindowTextW(intptr_t window, uint16_t* buffer, int capacity) {
    return copyName(window == 20 ? "Phone Link" : window == 22 ? "Browser" : "", buffer, capacity);
}

intptr_t GetForegroundWindow(void) {
    return 50;
}

uint32_t GetCurrentThreadId(void) {
    return 400;
}

int AttachThreadInput(uint32_t attach, uint32_t attachTo, int doAttach) {
    printf("attach %u %u %d\n", attach, attachTo, doAttach);
    fflush(stdout);
    attached = doAttach;
    return 1;
}

int SetForegroundWindow(intptr_t window) {
    printf("foreground %ld\n", (long)window);
    fflush(stdout);
    return window == 70 || (window == 71 && altReleased) || (window == 72 && attached);
}

/* INPUT on x64: a 4-byte type, then (8-aligned) the union; a key's record starts with its
   virtual key (2 bytes), scan code (2), flags (4). */
uint32_t SendInput(uint32_t count, const unsigned char* inputs, int size) {
    printf("input %u of %d bytes\n", count, size);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* input = inputs + (size_t)i * (size_t)size;
        uint32_t type = 0;
        uint16_t vk = 0;
        uint32_t flags = 0;
        memcpy(&type, input, 4);
        memcpy(&vk, input + 8, 2);
        memcpy(&flags, input + 12, 4);
        printf("  type %u key 0x%x %s\n", type, vk, (flags & 2) ? "up" : "down");
        if (type == 1 && vk == 0x12 && (flags & 2)) {
            altReleased = 1;
        }
    }
    fflush(stdout);
    return count;
}

int SetProcessDpiAwarenessContext(intptr_t value) {
    printf("dpi %ld\n", (long)value);
    fflush(stdout);
    errno = 5; /* ERROR_ACCESS_DENIED: the awareness was set before */
    return 0;
}
