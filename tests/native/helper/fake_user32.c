/* A stand-in for the few user32 functions the helper script's native class imports, so that the
   compiled class can run under Mono here. Every call is reported on standard output. The windows
   under any parent are 10, 11 and 12, of the classes "Other", "InputSiteWindowClass" and
   "InputSiteWindowClass". Only the Unicode names exist, as in the real user32. */
#include <stdint.h>
#include <stdio.h>

typedef int (*EnumWindowsProc)(intptr_t window, intptr_t parameter);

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

int GetClassNameW(intptr_t window, uint16_t* buffer, int capacity) {
    const char* name = window == 10 ? "Other" : "InputSiteWindowClass";
    int length = 0;
    while (name[length] != '\0' && length + 1 < capacity) {
        buffer[length] = (uint16_t)name[length];
        ++length;
    }
    buffer[length] = 0;
    return length;
}
