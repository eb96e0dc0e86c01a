// FreeTDS's driver, loaded when the double is, and the jumps into it.
// Each forwarded entry point is a single indirect jump: whatever its
// parameters, they reach FreeTDS's function as the driver manager passed
// them, and its result comes straight back.
#include "odbc_double/Forwarders.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#define EXCISE_DOUBLE_DEFINE(name) void* excise_freetds_##name = nullptr;
EXCISE_DOUBLE_OWN(EXCISE_DOUBLE_DEFINE)
EXCISE_DOUBLE_FORWARDED(EXCISE_DOUBLE_DEFINE)
#undef EXCISE_DOUBLE_DEFINE

#if defined(__x86_64__)
#define EXCISE_DOUBLE_JUMP(name)                                                                                       \
    asm(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n\tjmp *excise_freetds_" #name                \
        "(%rip)\n.size " #name ", .-" #name "\n");
#elif defined(__aarch64__)
#define EXCISE_DOUBLE_JUMP(name)                                                                                       \
    asm(".text\n.globl " #name "\n.type " #name ", %function\n" #name ":\n\tadrp x16, excise_freetds_" #name           \
        "\n\tldr x16, [x16, :lo12:excise_freetds_" #name "]\n\tbr x16\n.size " #name ", .-" #name "\n");
#else
#error "the driver double's jumps are written for x86-64 and AArch64"
#endif
EXCISE_DOUBLE_FORWARDED(EXCISE_DOUBLE_JUMP)
#undef EXCISE_DOUBLE_JUMP

namespace {

// What an entry point that FreeTDS does not have answers.
extern "C" SQLRETURN excise_double_missing() { return SQL_ERROR; }

__attribute__((constructor)) void loadFreeTds()
{
    void* library = dlopen(EXCISE_FREETDS_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "excise ODBC driver double: cannot load %s: %s\n", EXCISE_FREETDS_DRIVER, dlerror());
        std::abort();
    }
#define EXCISE_DOUBLE_LOAD(name)                                                                                       \
    excise_freetds_##name = dlsym(library, #name);                                                                     \
    if (!excise_freetds_##name)                                                                                        \
        excise_freetds_##name = reinterpret_cast<void*>(&excise_double_missing);
    EXCISE_DOUBLE_OWN(EXCISE_DOUBLE_LOAD)
    EXCISE_DOUBLE_FORWARDED(EXCISE_DOUBLE_LOAD)
#undef EXCISE_DOUBLE_LOAD
}

} // namespace
