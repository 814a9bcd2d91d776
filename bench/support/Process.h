// Running a measured child process, and fresh folders to write into.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qs::bench {

struct RunResult
{
    double seconds = 0;
    long peakKiB = 0; // the child's peak resident memory
    int status = -1;  // its exit status; -1 when it could not start or did not exit
};

enum class ChildOutput
{
    Keep,
    Discard
};

// Runs args[0] (looked up in PATH when it has no slash) with args, waits for it and reports its
// wall time from start to exit and its peak memory. Standard output and error go to /dev/null
// with ChildOutput::Discard.
RunResult runProgram(const std::vector<std::string> &args,
                     ChildOutput output = ChildOutput::Discard);

// The median, smallest and largest of a few measurements (say, the ratio of each run to its
// peer's in the same round); all 0 for none.
struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> values);

// The path of this program, to run it again as a child.
std::string selfPath();

// A new empty folder, removed with its contents when this object ends. It is made under
// $QS_BENCH_DIR when set (say, a tmpfs to leave the disk out), else under the temporary folder.
class TempFolder
{
public:
    explicit TempFolder(const std::string &prefix);
    // The same under `parent` (which must exist), whatever $QS_BENCH_DIR says.
    TempFolder(const std::string &prefix, const std::filesystem::path &parent);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace qs::bench
