// A throw-away minisign key pair made with the minisign program, and
// signatures made with it, so the update checks are tested against the real
// tool's files. Header-only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"
#include "core/base/fatal_error.hpp"
#include "tests/support/temp_folder.hpp"

namespace vorn::test {

class MinisignSigner {
public:
    MinisignSigner() {
        run("minisign -G -W -p " + quoted(m_folder / "key.pub") + " -s " +
            quoted(m_folder / "key.sec"));
    }

    // The public-key file's text.
    std::string public_key_file() const { return read(m_folder / "key.pub"); }
    // The form the update settings carry: base64 of the public-key file.
    std::string public_key_setting() const { return base64::encode(public_key_file()); }

    // The signature file of `data` with `trusted_comment`; `legacy` signs
    // the raw data instead of its hash.
    std::string sign(std::string_view data, const std::string& trusted_comment,
                     bool legacy = false) const {
        const auto file = m_folder / "data";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
            quoted(m_folder / "key.sec") + " -m " + quoted(file) + " -t " +
            quoted(trusted_comment));
        return read(m_folder / "data.minisig");
    }

private:
    static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out + "'";
    }
    static void run(const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            throw FatalError("minisign failed: " + command);
        }
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder m_folder;
};

}  // namespace vorn::test
