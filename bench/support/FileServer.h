// The loopback file server the download benchmarks fetch from, and the file sets they fetch.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qs::bench {

struct FileSet
{
    const char *name;
    int count;
    long long size;
};

inline constexpr FileSet kFileSets[] = {
    {"100x1MiB", 100, 1LL << 20},
    {"1000x10KiB", 1000, 10LL << 10},
    {"1x200MiB", 1, 200LL << 20},
};

// A keep-alive HTTP/1.1 server on 127.0.0.1, in a child process so that serving takes no time
// from the process being measured. For each set in kFileSets it answers
// GET /<set>/mods.xml with a catalogue listing the set's files and GET /<set>/f<i>.bin with the
// set's size in bytes, made up in memory so the disk is not the limit; anything else is a 404.
// GET /static/<name> is answered with the file <name> of `staticFolder`, read at request time,
// so a benchmark can serve catalogues it writes after the server started.
// Start it before the benchmark starts any thread (it forks). The child ends with this object,
// or with this process if that dies first.
//
// Paths may begin with modifiers, in any order:
//   /d<ms>/    every answer waits this long first: a stand-in for a distant server (there is
//              no traffic shaping on these machines); a catalogue under it lists its files
//              under it too
//   /cut<n>/   a file's body breaks off (the connection closes) at byte n of the file
// Files carry a fixed ETag, answer a request that names it in If-None-Match with "304 Not
// Modified", and honour "Range: bytes=<from>-" with a 206.
class FileServer
{
public:
    explicit FileServer(std::filesystem::path staticFolder = {});
    ~FileServer();
    FileServer(const FileServer &) = delete;
    FileServer &operator=(const FileServer &) = delete;

    int port() const { return m_port; }
    // The body bytes of files sent since the server started (or since resetCount()).
    long long bodyBytesSent() const;
    // The requests answered since the server started (or since resetCount()).
    long long requestCount() const;
    void resetCount();

private:
    int m_port = 0;
    pid_t m_child = -1;
    void *m_shared = nullptr; // the counter, shared with the child
};

// "f<i>.bin": the name under which file i of a set is served, and saved by every client.
std::string fileName(int i);
// `prefix` is "" or modifiers such as "/d50".
std::string catalogueUrl(int port, const FileSet &set, const std::string &prefix = {});
// The set's file URLs in catalogue order.
std::vector<std::string> fileUrls(int port, const FileSet &set, const std::string &prefix = {});
// The catalogue served for the set: one entry per file (title f<i>, type Mod, its URL).
std::string fileCatalogue(int port, const FileSet &set, const std::string &prefix = {});

// Writes a curl --config file fetching each URL, in order and over one connection, into
// `folder` under the URL's last path segment.
void writeCurlConfig(const std::filesystem::path &config, const std::vector<std::string> &urls,
                     const std::filesystem::path &folder);

} // namespace qs::bench
