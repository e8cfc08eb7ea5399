// TempDir on mkdtemp under $TMPDIR (or /tmp), and whole-file reads and writes.
#include "tests/support/temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/base/fatal_error.hpp"

namespace vorn::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the X characters, so it needs a writable string of its
    // own. An empty TMPDIR is treated like an unset one.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vorn-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw FatalError("cannot make a temporary folder in " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // With the error_code overload a failed removal is ignored rather than thrown out of the
    // destructor, which would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the check brings out write errors that buffering would otherwise hide until
    // the stream is destroyed.
    if (!out.flush()) {
        throw FatalError("cannot write " + path.string());
    }
}

}  // namespace vorn::test
