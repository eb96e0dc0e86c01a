/* A shared library that shows it was loaded: on load it writes the file
   named by EXCISE_PROBE_MARKER. A test offers it to the SQLite ODBC driver's
   LoadExt attribute, through a database name, to see whether the driver
   took that attribute. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void markLoaded(void)
{
    const char* marker = getenv("EXCISE_PROBE_MARKER");
    if (!marker)
        return;
    FILE* f = fopen(marker, "w");
    if (f) {
        fputs("loaded\n", f);
        fclose(f);
    }
}

/* The entry point SQLite looks for in an extension. */
int sqlite3_extension_init(void* db, char** error, const void* api)
{
    (void)db;
    (void)error;
    (void)api;
    return 0;
}
