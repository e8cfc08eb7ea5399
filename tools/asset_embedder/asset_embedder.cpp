// Build tool: turns the interface's build output into the C++ asset table the
// program embeds. Every file is stored as one brotli stream (quality 11, the
// standard 22-bit window); the scripts the HTML pages load get their SHA-256
// content security hashes, so the page may run them under its policy.
//
//   asset_embedder <built interface folder> <stand-in page folder> <output.cpp>
//
// When the built folder has no index.html (the interface was not built), the
// stand-in page is embedded instead, so the program always has a page.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string content_type;
    std::string stored;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string content_type_of(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    auto it = types.find(path.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The src of every <script ...> element of a page.
std::vector<std::string> script_sources(std::string_view page) {
    std::vector<std::string> sources;
    std::size_t at = 0;
    while ((at = page.find("<script", at)) != std::string_view::npos) {
        std::size_t end = page.find('>', at);
        std::string_view tag = page.substr(at, end - at);
        std::size_t src = tag.find(" src=\"");
        if (src != std::string_view::npos) {
            std::size_t start = src + 6;
            sources.emplace_back(tag.substr(start, tag.find('"', start) - start));
        }
        at = end;
    }
    return sources;
}

std::string hash_source(const std::string& bytes) {
    vorn::Sha256Digest digest = vorn::sha256(bytes);
    return "'sha256-" + vorn::base64::encode(digest) + "'";
}

// A C++ string literal, one line per 48 bytes; octal escapes are always three
// digits so a following digit never joins them.
void write_literal(std::ostream& out, std::string_view bytes) {
    static const char kOctal[] = "01234567";
    for (std::size_t i = 0; i < bytes.size(); i += 48) {
        out << "\n        \"";
        for (char ch : bytes.substr(i, 48)) {
            auto c = static_cast<unsigned char>(ch);
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
                out << static_cast<char>(c);
            } else {
                out << '\\' << kOctal[c >> 6] << kOctal[(c >> 3) & 7] << kOctal[c & 7];
            }
        }
        out << '"';
    }
    if (bytes.empty()) {
        out << "\"\"";
    }
}

// g++ 12 warns falsely (-Wrestrict) when optimising: prepending the literal
// copies it into the path's own buffer, which it cannot overlap, and the
// overlap the warning reports runs to 2^63 bytes. A known fault of g++ 12's
// libstdc++ inlining, quiet here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string key_of(const fs::path& root, const fs::path& file) {
    return "/" + fs::relative(file, root).generic_string();
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: asset_embedder <built folder> <stand-in folder> <output.cpp>\n";
        return 2;
    }
    try {
        fs::path root = argv[1];
        if (!fs::is_regular_file(root / "index.html")) {
            root = argv[2];
        }
        std::vector<fs::path> files;
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            if (item.is_regular_file()) {
                files.push_back(item.path());
            }
        }
        std::vector<Asset> assets;
        std::map<std::string, std::string> raw;
        for (const fs::path& file : files) {
            std::string bytes = read_file(file);
            std::string key = key_of(root, file);
            assets.push_back({key, content_type_of(file), compress(bytes)});
            raw.emplace(key, std::move(bytes));
        }
        std::sort(assets.begin(), assets.end(),
                  [](const Asset& a, const Asset& b) { return a.key < b.key; });

        std::set<std::string> script_hashes;
        std::vector<std::string> pages;
        for (const auto& [key, bytes] : raw) {
            if (key.ends_with(".html")) {
                pages.push_back(key);
                for (const std::string& src : script_sources(bytes)) {
                    auto script = raw.find(src);
                    if (script == raw.end()) {
                        throw std::runtime_error(key + " loads " + src + ", which is not built");
                    }
                    script_hashes.insert(hash_source(script->second));
                }
            }
        }

        std::ostringstream out;
        out << "// Generated by asset_embedder from the interface's build output.\n"
               "#include \"app/shell/assets/interface_assets.hpp\"\n\n"
               "namespace vorn {\nnamespace {\n\n"
               "using namespace std::string_view_literals;\n\n";
        std::size_t stored_total = 0;
        out << "constexpr AssetEntry kEntries[] = {\n";
        for (const Asset& asset : assets) {
            stored_total += asset.stored.size();
            out << "    {\"" << asset.key << "\"sv, \"" << asset.content_type
                << "\"sv,\n     std::string_view(";
            write_literal(out, asset.stored);
            out << ",\n        " << asset.stored.size() << ")},\n";
        }
        out << "};\n\n";
        if (script_hashes.empty()) {
            out << "constexpr std::span<const SecurityHash> kGlobalHashes{};\n";
        } else {
            out << "constexpr SecurityHash kGlobalHashes[] = {\n";
            for (const std::string& hash : script_hashes) {
                out << "    {SecurityHashKind::script, \"" << hash << "\"sv},\n";
            }
            out << "};\n";
        }
        out << "\nconstexpr PageSecurityHashes kPages[] = {\n";
        for (const std::string& page : pages) {
            out << "    {\"" << page << "\"sv, {}},\n";
        }
        out << "};\n\n"
               "constexpr InterfaceAssets kAssets{kEntries, kGlobalHashes, kPages};\n\n"
               "}  // namespace\n\n"
               "const InterfaceAssets& embedded_interface_assets() { return kAssets; }\n\n"
               "}  // namespace vorn\n";

        fs::path output = argv[3];
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) {
            throw std::runtime_error("cannot write " + output.string());
        }
        std::cout << "embedded " << assets.size() << " interface files from " << root.string()
                  << ": " << stored_total << " bytes compressed\n";
    } catch (const std::exception& e) {
        std::cerr << "asset_embedder: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
