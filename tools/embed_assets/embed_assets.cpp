// embed_assets <input-dir> <output.cpp>
//
// Compiles a directory (the front-end build output) into a C++ source of
// constant data: every file Brotli-compressed under the key "/" + its relative
// path, a perfect-hash index over the keys, and the CSP sources of the
// scripts. The output depends only on the files, so rebuilds are reproducible.

#include "embed_assets/perfect_hash.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vorn::embed_assets::PerfectHash;

// Quality 11 costs about two CPU seconds per megabyte; the files are
// compressed in parallel, so 8 MB of scripts take under two seconds.
constexpr int k_brotli_quality = 11;
constexpr int k_brotli_window_bits = 22;
constexpr std::size_t k_literal_line_width = 120;

struct InputFile {
    std::string key;
    fs::path path;
    std::string stored;
    std::string script_hash;  // empty unless the key ends in ".js"
};

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<std::uint8_t>(s[i]);
        std::size_t trail = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (lead < 0x80) {
            trail = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + trail >= s.size()) return false;
        for (std::size_t k = 1; k <= trail; ++k) {
            const auto b = static_cast<std::uint8_t>(s[i + k]);
            if (b < lo || b > hi) return false;
            lo = 0x80;
            hi = 0xBF;
        }
        i += trail + 1;
    }
    return true;
}

std::vector<InputFile> collect_files(const fs::path& root) {
    if (!fs::is_directory(root)) {
        throw std::runtime_error("not a directory: " + root.string());
    }
    std::vector<InputFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string key = "/";
        key += entry.path().lexically_relative(root).generic_string();
        if (!is_valid_utf8(key)) {
            throw std::runtime_error("file name is not UTF-8: " + entry.path().string());
        }
        files.push_back({std::move(key), entry.path(), {}, {}});
    }
    std::sort(files.begin(), files.end(),
              [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
    return files;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

std::string compress(const std::string& bytes, const fs::path& path) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) throw std::runtime_error("too large to compress: " + path.string());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(k_brotli_quality, k_brotli_window_bits, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed on " + path.string());
    }
    out.resize(size);
    return out;
}

// "'sha256-" + Base64 (standard alphabet, "=" padding) + "'": 53 characters.
std::string script_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), length) + "'";
}

bool is_script(std::string_view key) { return key.ends_with(".js"); }

void process_all(std::vector<InputFile>& files) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(files.size());
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            try {
                const std::string bytes = read_file(files[i].path);
                files[i].stored = compress(bytes, files[i].path);
                if (is_script(files[i].key)) files[i].script_hash = script_source(bytes);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::jthread> pool;
    for (std::size_t w = 1; w < std::min(workers, files.size()); ++w) pool.emplace_back(work);
    work();
    pool.clear();
    for (const auto& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// Octal escapes always take three digits, so a digit that follows one can
// never be read as part of it (hex escapes have no such limit). '?' is
// escaped so that no "??x" can look like a trigraph to any compiler.
void append_literal_line(std::string& out, std::string_view bytes) {
    out += '"';
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        }
    }
    out += '"';
}

void append_wrapped_literal(std::string& out, std::string_view bytes) {
    if (bytes.empty()) {
        out += "\"\"";
        return;
    }
    // The byte count per line is fixed so that line breaks do not depend on
    // the escapes; a line is at most four times as wide.
    constexpr std::size_t k_bytes_per_line = k_literal_line_width / 2;
    for (std::size_t at = 0; at < bytes.size(); at += k_bytes_per_line) {
        out += "\n    ";
        append_literal_line(out, bytes.substr(at, k_bytes_per_line));
    }
}

std::string generate_source(const std::vector<InputFile>& files, const PerfectHash& hash) {
    std::size_t estimate = 4096;
    for (const auto& f : files) estimate += f.stored.size() * 3 + f.key.size() * 4 + 128;
    std::string out;
    out.reserve(estimate);

    out += "// Generated by embed_assets. Do not edit.\n"
           "#include \"shell/assets/embedded_assets.hpp\"\n\n"
           "namespace {\n\n"
           "using vorn::embed_assets::Displacement;\n"
           "using vorn::shell::AssetEntry;\n"
           "using vorn::shell::ScriptHash;\n\n";

    for (std::size_t slot = 0; slot < hash.order.size(); ++slot) {
        out += "constexpr char k_value_";
        out += std::to_string(slot);
        out += "[] =";
        append_wrapped_literal(out, files[hash.order[slot]].stored);
        out += ";\n\n";
    }

    if (!files.empty()) {
        out += "constexpr AssetEntry k_entries[] = {\n";
        for (std::size_t slot = 0; slot < hash.order.size(); ++slot) {
            std::string value = "k_value_";
            value += std::to_string(slot);
            out += "    {";
            append_literal_line(out, files[hash.order[slot]].key);
            out += ", {" + value + ", sizeof " + value + " - 1}},\n";
        }
        out += "};\n\n";

        out += "constexpr Displacement k_displacements[] = {";
        for (std::size_t i = 0; i < hash.displacements.size(); ++i) {
            out += i % 6 == 0 ? "\n    " : " ";
            out += '{';
            out += std::to_string(hash.displacements[i].d1);
            out += "U, ";
            out += std::to_string(hash.displacements[i].d2);
            out += "U},";
        }
        out += "\n};\n\n";
    }

    const bool has_scripts = std::any_of(files.begin(), files.end(), [](const InputFile& f) {
        return !f.script_hash.empty();
    });
    if (has_scripts) {
        out += "constexpr ScriptHash k_script_hashes[] = {\n";
        for (const auto& f : files) {
            if (!f.script_hash.empty()) out += "    {\"script\", \"" + f.script_hash + "\"},\n";
        }
        out += "};\n\n";
    }

    char seed[32];
    std::snprintf(seed, sizeof seed, "0x%016llxULL", static_cast<unsigned long long>(hash.seed));
    out += "// The pages' own inline scripts have no hashes: that map stays empty.\n"
           "constexpr vorn::shell::AssetTable k_table(vorn::shell::AssetTableData{\n";
    const std::string_view members[] = {seed, files.empty() ? "{}" : "k_displacements",
                                        files.empty() ? "{}" : "k_entries",
                                        has_scripts ? "k_script_hashes" : "{}", "{}"};
    for (std::string_view member : members) {
        out += "    ";
        out += member;
        out += ",\n";
    }
    out += "});\n\n"
           "}  // namespace\n\n"
           "const vorn::shell::AssetTable& vorn::shell::embedded_assets() { return k_table; }\n";
    return out;
}

// Written beside the target and renamed, so an interrupted run never leaves
// a truncated source that the build would take as up to date.
void write_atomically(const fs::path& target, const std::string& text) {
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <input-dir> <output.cpp>\n";
        return 2;
    }
    try {
        std::vector<InputFile> files = collect_files(argv[1]);
        process_all(files);
        std::vector<std::string_view> keys;
        keys.reserve(files.size());
        for (const auto& f : files) keys.push_back(f.key);
        const PerfectHash hash = vorn::embed_assets::build_perfect_hash(keys);
        write_atomically(argv[2], generate_source(files, hash));
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
