// Whole-file reads and writes.
#include "tests/support/text_files.hpp"

#include <fstream>
#include <sstream>

#include "core/base/fatal_error.hpp"

namespace vorn::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Inserting no characters only sets failbit on `out`, so an empty file gives an empty string
    // too.
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write is still seen here; flushing first surfaces errors on buffered bytes,
    // which the destructor would drop silently.
    if (!out.flush()) {
        throw FatalError("cannot write " + path.string());
    }
}

}  // namespace vorn::test
