/* SPDX-License-Identifier: MIT */
/* Loads the plugins named on its command line (private_plugin.c, built
 * several times), in order and each with RTLD_NOW | RTLD_GLOBAL, so that
 * every name a plugin exports can bind the calls of those loaded after
 * it; then runs each plugin's privatePluginRun.  Exits 0 when every plugin
 * reports that its calls reached its own copy of the module. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef const char *PluginRun(void);

int main(int argc, char **argv) {
    void *handles[8];
    int count = argc - 1, i, failed = 0;
    if (count < 1 || count > 8) {
        fprintf(stderr, "usage: private_host PLUGIN... (at most 8)\n");
        return 2;
    }
    for (i = 0; i < count; ++i) {
        handles[i] = dlopen(argv[i + 1], RTLD_NOW | RTLD_GLOBAL);
        if (handles[i] == NULL) {
            fprintf(stderr, "private_host: %s\n", dlerror());
            return 1;
        }
    }
    for (i = 0; i < count; ++i) {
        void *symbol = dlsym(handles[i], "privatePluginRun");
        PluginRun *run;
        const char *failure;
        if (symbol == NULL) {
            fprintf(stderr, "private_host: %s exports no privatePluginRun\n", argv[i + 1]);
            return 1;
        }
        memcpy(&run, &symbol, sizeof run);
        failure = run();
        if (failure != NULL) {
            printf("%s: %s\n", argv[i + 1], failure);
            failed = 1;
        } else {
            printf("%s: its own copy\n", argv[i + 1]);
        }
    }
    return failed;
}
