// Loading the system roots with vorn's own PEM reader, so every source is
// read the same way and nothing depends on OpenSSL's lazy directory lookup.
#include "core/net/system_roots.hpp"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include "core/net/settings/pem.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

bool is_set(const char* value) {
    return value != nullptr && *value != '\0';
}

std::vector<std::string> split_paths(std::string_view list) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view path = list.substr(0, colon);
        if (!path.empty()) {
            paths.emplace_back(path);
        }
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    }
    return paths;
}

// Any strict order serves the set of certificates seen. std::less would do,
// but g++ 12 warns falsely (-Wstringop-overread) inside libstdc++'s byte
// comparison when optimising: it takes the length of the shorter vector as
// possibly negative, which a vector's end never makes it. The warning arises
// in the library's own copy of the set's insert, out of reach of a local
// pragma, so the set orders by size and then by bytes instead.
struct SizeThenBytes {
    bool operator()(const DerCertificate& a, const DerCertificate& b) const {
        if (a.size() != b.size()) {
            return a.size() < b.size();
        }
        return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};

class RootCollector {
public:
    void add_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return;
        }
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        auto blocks = read_pem_blocks(text);
        if (!blocks) {
            return;
        }
        for (const PemBlock& block : *blocks) {
            if (block.label != "CERTIFICATE") {
                continue;
            }
            const auto view = block.bytes.view();
            DerCertificate der(view.begin(), view.end());
            if (m_seen.insert(der).second) {
                m_roots.push_back(std::move(der));
            }
        }
    }

    void add_directory(const fs::path& directory) {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code kind_error;
            if (it->is_regular_file(kind_error)) {
                files.push_back(it->path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            add_file(file);
        }
    }

    std::vector<DerCertificate> take() { return std::move(m_roots); }

private:
    std::vector<DerCertificate> m_roots;
    std::set<DerCertificate, SizeThenBytes> m_seen;
};

}  // namespace

RootSources root_sources(const char* cert_file, const char* cert_dir) {
    RootSources sources;
    if (!is_set(cert_file) && !is_set(cert_dir)) {
        sources.files.emplace_back(X509_get_default_cert_file());
        sources.directories = split_paths(X509_get_default_cert_dir());
        return sources;
    }
    if (is_set(cert_file)) {
        sources.files.emplace_back(cert_file);
    }
    if (is_set(cert_dir)) {
        sources.directories = split_paths(cert_dir);
    }
    return sources;
}

std::vector<DerCertificate> load_root_certificates(const RootSources& sources) {
    RootCollector collector;
    for (const std::string& file : sources.files) {
        collector.add_file(file);
    }
    for (const std::string& directory : sources.directories) {
        collector.add_directory(directory);
    }
    return collector.take();
}

const std::vector<DerCertificate>& system_root_certificates() {
    // Initialised once, by the first caller, and never changed afterwards.
    static const std::vector<DerCertificate> roots = load_root_certificates(
        root_sources(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR")));
    return roots;
}

}  // namespace vorn
