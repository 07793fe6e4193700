/*
 * Reads and writes host files: File serves reads at random offsets, and free functions load,
 * replace, create, list and query files by path. A File keeps the length found at opening; its
 * read_at checks the range against that, then reads through a descriptor at an offset, or through
 * the stream under a mutex. write_host_file hands the bytes to the platform's replace_file, which
 * fills a HostWriteError on failure, then logs that and passes it on. create_host_file takes a
 * separate route, an exclusive create directly at the path.
 */
#include "engine/base/file.h"

#include "engine/base/log.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace torv {

namespace {

// Subtracting after the offset check keeps the test from overflowing, as offset + count could wrap
// past 2^64 and look small. With size 100 and offset 90, a count of 10 fits and 11 does not;
// offset 100 with count 0 fits.
bool range_fits(std::uint64_t size, std::uint64_t offset, std::uint64_t count) {
    return offset <= size && count <= size - offset;
}

} // namespace

std::vector<std::uint8_t> Reader::read_at(std::uint64_t offset, std::size_t count) {
    // Checked before the allocation, so a huge count from a damaged file throws FormatError
    // instead of asking for that much memory.
    if (!range_fits(size(), offset, count)) throw FormatError("read past end of " + path());
    std::vector<std::uint8_t> bytes(count);
    read_at(offset, count ? bytes.data() : nullptr, count);
    return bytes;
}

std::unique_ptr<File> File::open(std::string path) {
    SDL_IOStream* stream = SDL_IOFromFile(path.c_str(), "rb");
    if (!stream) return nullptr;
    Sint64 size = SDL_GetIOSize(stream);
    // No File owns the stream yet, so it has to be closed here.
    if (size < 0) {
        SDL_CloseIO(stream);
        return nullptr;
    }
    return std::make_unique<File>(stream, std::move(path), static_cast<std::uint64_t>(size));
}

File::File(SDL_IOStream* stream, std::string path, std::uint64_t size)
    : stream_(stream), path_(std::move(path)), size_(size) {
#ifndef _WIN32
    // SDL may back a file stream with a plain descriptor or with a stdio FILE, so both properties
    // are tried. If neither yields a descriptor, descriptor_ stays -1 and reads go through the
    // stream.
    const SDL_PropertiesID properties = stream ? SDL_GetIOProperties(stream) : 0;
    if (properties) {
        Sint64 fd = SDL_GetNumberProperty(properties, SDL_PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, -1);
        auto* stdio = static_cast<FILE*>(SDL_GetPointerProperty(properties, SDL_PROP_IOSTREAM_STDIO_FILE_POINTER, nullptr));
        if (fd < 0 && stdio) fd = fileno(stdio);
        if (fd >= 0 && fd <= INT_MAX) descriptor_ = static_cast<int>(fd);
    }
#endif
}

File::~File() {
    // Closing the stream also ends the use of descriptor_, which is borrowed from it and must not
    // be closed separately.
    if (stream_) SDL_CloseIO(stream_);
}

void File::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
    if (!range_fits(size_, offset, count)) throw FormatError("read past end of " + path_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
#ifndef _WIN32
    // pread takes its own offset and leaves the shared file position alone, so this path needs no
    // lock.
    if (descriptor_ >= 0) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) throw FormatError("seek failed in " + path_);
        while (done < count) {
            const ssize_t got = ::pread(descriptor_, out + done, count - done, static_cast<off_t>(offset + done));
            // A signal that arrives before any byte was read is no failure; the same piece is
            // asked for again.
            if (got < 0 && errno == EINTR) continue;
            // Zero means end of file: the file has become shorter than the size_ taken at opening.
            if (got <= 0) throw FormatError("short read in " + path_);
            done += static_cast<std::size_t>(got);
        }
        return;
    }
#endif
    // The stream has a single position, so the lock is held from the seek through the last read;
    // another thread's seek in between would redirect the remaining pieces.
    std::lock_guard lock(mutex_);
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || SDL_SeekIO(stream_, static_cast<Sint64>(offset), SDL_IO_SEEK_SET) < 0)
        throw FormatError("seek failed in " + path_);
    while (done < count) {
        std::size_t got = SDL_ReadIO(stream_, out + done, count - done);
        // SDL_ReadIO returns 0 both at the end and on an error, and either way the buffer cannot
        // be filled.
        if (got == 0) throw FormatError("short read in " + path_);
        done += got;
    }
}

std::optional<std::vector<std::uint8_t>> read_host_file(const std::string& path) {
    std::size_t size = 0;
    void* data = SDL_LoadFile(path.c_str(), &size);
    if (!data) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::optional<std::vector<std::uint8_t>> out;
    // Copying into the vector can run out of memory, and SDL's buffer must be freed on that way
    // out too.
    try {
        out.emplace(bytes, bytes + size);
    } catch (...) {
        SDL_free(data);
        throw;
    }
    SDL_free(data);
    return out;
}

std::optional<std::vector<std::uint8_t>> read_host_file_start(const std::string& path, std::size_t limit) {
    // A stream rather than SDL's, which opens only regular files and pipes.
    std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), std::ios::binary);
    if (!in) return std::nullopt;
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < limit) {
        // A limit of 100000 is read as 65536 and then 34464 bytes.
        const std::size_t want = std::min(kPiece, limit - bytes.size());
        const std::size_t done = bytes.size();
        bytes.resize(done + want);
        in.read(reinterpret_cast<char*>(bytes.data() + done), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        // Cuts off the zeros that resize added beyond what was really read.
        bytes.resize(done + got);
        if (got < want) break;
    }
    // Reaching the end early sets the fail bit as well, so testing the stream itself would reject
    // files shorter than the limit; bad() reports just real read errors.
    if (in.bad()) return std::nullopt;
    return bytes;
}

namespace {

std::string system_text(int code) { return std::generic_category().message(code); }

#ifdef _WIN32

// Converts size() + 1 bytes so that the terminating zero is converted too, which lets the wstring
// constructor find the end. An empty result stands for a failed conversion.
std::wstring wide_path(const std::string& path) {
    wchar_t* wide = reinterpret_cast<wchar_t*>(SDL_iconv_string("UTF-16LE", "UTF-8", path.c_str(), path.size() + 1));
    if (!wide) return {};
    std::wstring out(wide);
    SDL_free(wide);
    return out;
}

std::string windows_text(DWORD code) {
    char* text = nullptr;
    // With the allocate flag the system stores a pointer to its own buffer in text, hence the
    // cast; LocalFree releases it. Inserts are ignored because no arguments are passed for them.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

// The new file beside the target, flushed to the disk, then moved over it.
bool replace_file(const std::string& path, std::span<const std::uint8_t> bytes, HostWriteError& error) {
    const std::wstring target = wide_path(path);
    if (target.empty()) {
        error.reason = "the path is not valid UTF-8";
        return false;
    }
    // Shared by all threads; together with the process id it gives concurrent writers different
    // temporary names.
    static std::atomic<unsigned> serial{0};
    std::wstring temporary;
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++) + L".tmp";
        file = _wfopen(temporary.c_str(), L"wbx");
        // A name already taken, perhaps left by an earlier process with the same id, moves on to
        // the next serial; other errors would just repeat.
        if (!file && errno != EEXIST) break;
    }
    if (!file) {
        error.reason = "cannot create a file beside it: " + system_text(errno);
        return false;
    }
    // The order matters: fwrite may leave bytes in the C library's buffer, fflush passes them to
    // the system, and _commit forces them to the disk.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
              _commit(_fileno(file)) == 0;
    // errno is read before fclose, which may overwrite it.
    if (!ok) error.reason = system_text(errno);
    // Closes even after a failed write, and before the move, since an open file could block it. A
    // close error counts when nothing failed earlier, so the first reason is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error.reason = system_text(errno);
    }
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error.replacing = true;
        error.reason = windows_text(GetLastError());
    }
    if (!ok) _wremove(temporary.c_str());
    return ok;
}

#else

// The file a symbolic link names, so that the link stays; the path itself otherwise.
std::string file_behind(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, where stat would follow it and never report a link.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    // A link that cannot be resolved, such as one to a missing file, is returned as its own path.
    if (!real) return path;
    std::string out(real);
    std::free(real);
    return out;
}

// Loops because write may accept fewer bytes than asked. On false, errno holds the reason, which
// the callers turn into text.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write of zero bytes sets no errno, so one is supplied; otherwise the message would
            // show a stale error.
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The new file beside the target, synced to the disk, then renamed over it; the folder is
// synced last so that the rename itself survives a crash.
bool replace_file(const std::string& path, std::span<const std::uint8_t> bytes, HostWriteError& error) {
    const std::string target = file_behind(path);
    // A device or a pipe cannot be replaced: it takes the bytes itself.
    struct stat old_info;
    const bool exists = ::stat(target.c_str(), &old_info) == 0;
    // A folder is let through on purpose of the test: it goes on to the rename, which refuses it
    // and supplies the reason.
    if (exists && !S_ISREG(old_info.st_mode) && !S_ISDIR(old_info.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool ok = fd >= 0 && write_all(fd, bytes);
        if (!ok) error.reason = system_text(errno);
        if (fd >= 0) ::close(fd);
        return ok;
    }
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        // O_EXCL refuses an existing name, so another writer's temporary file is not touched. The
        // mode is narrowed by the process umask and stands when there is no old file to copy
        // permissions from.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error.reason = "cannot create a file beside it: " + system_text(errno);
        return false;
    }
    // The new file keeps the old one's permissions.
    if (exists && S_ISREG(old_info.st_mode)) (void)::fchmod(fd, old_info.st_mode & 07777);
    bool ok = write_all(fd, bytes);
    // Synced before the rename; otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error.reason = system_text(errno);
    // close can report a delayed write error, so it is checked before the old file is replaced.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error.reason = system_text(errno);
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error.replacing = true;
        error.reason = system_text(errno);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const std::size_t slash = target.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a folder that cannot be opened or synced does not turn
    // the result into a failure.
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

#endif

} // namespace

bool write_host_file(const std::string& path, std::span<const std::uint8_t> bytes, HostWriteError* error) {
    HostWriteError failure;
    if (replace_file(path, bytes, failure)) return true;
    log_message(LogLevel::Warn, "Cannot write %s: %s", path.c_str(), failure.reason.c_str());
    // Moved after the log call, which still needs the reason text.
    if (error) *error = std::move(failure);
    return false;
}

bool host_path_exists(const std::string& path) {
    return SDL_GetPathInfo(path.c_str(), nullptr);
}

bool host_is_directory(const std::string& path) {
    SDL_PathInfo info;
    return SDL_GetPathInfo(path.c_str(), &info) && info.type == SDL_PATHTYPE_DIRECTORY;
}

std::optional<std::int64_t> host_file_mtime(const std::string& path) {
    SDL_PathInfo info;
    if (!SDL_GetPathInfo(path.c_str(), &info) || info.type != SDL_PATHTYPE_FILE) return std::nullopt;
    return static_cast<std::int64_t>(info.modify_time / 1000000000);
}

namespace {

// Called back from SDL's C code, which an exception must not cross; a failed allocation becomes a
// failure result, and host_dir_entries then returns an empty list.
SDLCALL SDL_EnumerationResult collect_name(void* userdata, const char*, const char* name) {
    try {
        static_cast<std::vector<std::string>*>(userdata)->emplace_back(name);
    } catch (...) {
        return SDL_ENUM_FAILURE;
    }
    return SDL_ENUM_CONTINUE;
}

} // namespace

std::vector<HostDirEntry> host_dir_entries(const std::string& path) {
    std::string prefix = path;
    // SDL reports bare names, so the folder is put in front to query them: "data" and "a.bin"
    // become "data/a.bin".
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    std::vector<std::string> names;
    if (!SDL_EnumerateDirectory(path.c_str(), collect_name, &names)) return {};
    std::vector<HostDirEntry> entries;
    entries.reserve(names.size());
    for (std::string& name : names) {
        SDL_PathInfo info;
        // An entry that vanished since the listing, or cannot be queried, is left out and the rest
        // are kept.
        if (!SDL_GetPathInfo((prefix + name).c_str(), &info)) continue;
        entries.push_back(HostDirEntry{std::move(name), info.type == SDL_PATHTYPE_DIRECTORY,
                                       static_cast<std::int64_t>(info.modify_time / 1000000000), info.size});
    }
    std::sort(entries.begin(), entries.end(), [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
    return entries;
}

bool host_make_dir(const std::string& path) { return SDL_CreateDirectory(path.c_str()); }
bool host_remove(const std::string& path) { return SDL_RemovePath(path.c_str()); }
bool host_rename(const std::string& from, const std::string& to) { return SDL_RenamePath(from.c_str(), to.c_str()); }
bool host_copy_file(const std::string& from, const std::string& to) { return SDL_CopyFile(from.c_str(), to.c_str()); }

CreateResult create_host_file(const std::string& path, std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
    // The C library's create-new mode over the wide path.
    wchar_t* wide = reinterpret_cast<wchar_t*>(
        SDL_iconv_string("UTF-16LE", "UTF-8", path.c_str(), path.size() + 1));
    if (!wide) return CreateResult::failed;
    FILE* file = _wfopen(wide, L"wbx");
    SDL_free(wide);
    if (!file) return errno == EEXIST ? CreateResult::exists : CreateResult::failed;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? CreateResult::exists : CreateResult::failed;
    bool written = true;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Evaluated apart from written, so the descriptor is closed after a failed write too.
    const bool closed = ::close(fd) == 0;
#endif
    if (written && closed) return CreateResult::created;
    // Reached only after this call created the file, so a file that existed before is not removed
    // here.
    host_remove(path);
    return CreateResult::failed;
}

} // namespace torv
