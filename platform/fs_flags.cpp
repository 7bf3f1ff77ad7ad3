// Opening a file with explicit open(2) flags, for the callers that need them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/fs.h"

FILE* fs_fopen_flags(const char* path, const char* mode, int open_flags, int permission) {
    std::string real;
    if (!fs_resolve(path, real)) real = fs_create_name(path);
    if ((open_flags & O_CREAT) && fs_test_should_fail(FS_OP_CREATE)) return nullptr;
    int fd = open(real.c_str(), open_flags, permission);
    if (fd < 0) {
        fs_set_error(errno);
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (!f) {
        fs_set_error(errno);
        close(fd);
    }
    return f;
}
