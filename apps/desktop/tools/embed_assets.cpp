// Packs a built web front end into a C++ source: every file brotli-compressed under its URL path, the
// page's content security policy written into it, and the hash of its one module script.
// Usage: embed_assets <table symbol> <output .cpp> <front-end folder>
// Fails, naming the file, when a page has an inline script or not exactly one module script.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/content_policy.hpp"
#include "util/base64.hpp"
#include "util/sha256.hpp"

namespace fs = std::filesystem;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure(path.string() + ": cannot be read");
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The value of attribute `name` in the text of one start tag, or nothing when the tag lacks it.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  const std::string lowered = lower(tag);
  for (std::size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at + 1)) {
    const bool starts_word = at > 0 && std::isspace(static_cast<unsigned char>(lowered[at - 1]));
    std::size_t after = at + name.size();
    if (!starts_word) continue;
    while (after < tag.size() && tag[after] == ' ') ++after;
    if (after >= tag.size() || tag[after] != '=') {
      if (after >= tag.size() || tag[after] == ' ' || tag[after] == '>' || tag[after] == '/') return "";
      continue;
    }
    ++after;
    while (after < tag.size() && tag[after] == ' ') ++after;
    if (after >= tag.size()) return "";
    const char quote = tag[after];
    if (quote == '"' || quote == '\'') {
      const std::size_t end = tag.find(quote, after + 1);
      return std::string(tag.substr(after + 1, end == std::string_view::npos ? end : end - after - 1));
    }
    std::size_t end = after;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return std::string(tag.substr(after, end - after));
  }
  return std::nullopt;
}

// The src of the page's one module script; refuses inline scripts and any other count of module scripts.
std::string module_script_source(const std::string& html, const std::string& page) {
  const std::string lowered = lower(html);
  std::vector<std::string> modules;
  for (std::size_t at = lowered.find("<script"); at != std::string::npos; at = lowered.find("<script", at + 1)) {
    const std::size_t tag_end = lowered.find('>', at);
    if (tag_end == std::string::npos) throw Failure(page + ": an unterminated script tag");
    const std::string_view tag(html.data() + at, tag_end - at + 1);
    const std::size_t close = lowered.find("</script", tag_end);
    const std::string_view body(html.data() + tag_end + 1,
                                (close == std::string::npos ? html.size() : close) - tag_end - 1);
    const auto source = attribute(tag, "src");
    const bool blank = std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c); });
    if (!source || source->empty() || !blank) throw Failure(page + ": an inline script");
    if (lower(attribute(tag, "type").value_or("")) == "module") modules.push_back(*source);
  }
  if (modules.size() != 1)
    throw Failure(page + ": " + std::to_string(modules.size()) + " module scripts, exactly one is needed");
  return modules.front();
}

// The page with the policy as the first element of its head.
std::string with_policy(const std::string& html, const std::string& policy, const std::string& page) {
  const std::string lowered = lower(html);
  if (lowered.find("content-security-policy") != std::string::npos)
    throw Failure(page + ": the page has a policy of its own");
  std::size_t head = lowered.find("<head");
  while (head != std::string::npos && head + 5 < lowered.size() && lowered[head + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(lowered[head + 5])))
    head = lowered.find("<head", head + 1);
  const std::size_t head_end = head == std::string::npos ? head : lowered.find('>', head);
  if (head_end == std::string::npos) throw Failure(page + ": no <head>");
  return html.substr(0, head_end + 1) + "\n    <meta http-equiv=\"Content-Security-Policy\" content=\"" + policy +
         "\" />" + html.substr(head_end + 1);
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE)
    throw Failure("brotli compression failed");
  out.resize(size);
  return out;
}

std::string decompress(const std::string& stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  std::uint8_t buffer[1 << 16];
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t out_left = sizeof buffer;
    std::uint8_t* next = buffer;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) throw Failure("brotli round trip failed");
  return out;
}

// A C++ string literal of any bytes: octal escapes are never longer than three digits, so no following
// character can join one.
void write_literal(std::ostream& out, std::string_view bytes) {
  char octal[5];
  for (std::size_t line = 0; line < bytes.size(); line += 40) {
    out << "\n    \"";
    for (const char c : bytes.substr(line, 40)) {
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      out << octal;
    }
    out << '"';
  }
  if (bytes.empty()) out << "\"\"";
}

struct Packed {
  std::string key;
  std::string stream;
};

std::string cpp_text(std::string_view text) {
  std::ostringstream out;
  write_literal(out, text);
  return out.str();
}

void write_table(const fs::path& output, const std::string& symbol, const std::vector<Packed>& files,
                 const std::vector<std::string>& global_hashes, const std::vector<std::string>& pages) {
  std::ostringstream out;
  out << "// Generated by embed_assets; do not edit.\n#include \"assets/asset_table.hpp\"\n\n"
         "namespace velmoranth_desktop_lib::assets {\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
         "constexpr AssetEntry entries[] = {\n";
  for (const Packed& file : files)
    out << "  {" << cpp_text(file.key) << "sv," << cpp_text(file.stream) << "sv},\n";
  out << "};\n\nconstexpr std::string_view global_hashes[] = {\n";
  for (const std::string& hash : global_hashes) out << "  " << cpp_text(hash) << "sv,\n";
  out << "};\n\n// No page has an inline script, so every page's own list is empty.\nconstexpr PageHashes page_hashes[] = {\n";
  for (const std::string& page : pages) out << "  {" << cpp_text(page) << "sv, {}},\n";
  out << "};\n\n}  // namespace\n\nextern const AssetTable " << symbol << ";\nconst AssetTable " << symbol
      << "{entries, global_hashes, page_hashes};\n\n}  // namespace velmoranth_desktop_lib::assets\n";
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) throw Failure(output.string() + ": cannot be written");
  }
  fs::rename(temporary, output);
}

void embed(const std::string& symbol, const fs::path& output, const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::vector<std::pair<std::string, std::string>> contents;
  for (const fs::path& path : paths)
    contents.emplace_back("/" + path.lexically_relative(root).generic_string(), read_file(path));
  std::sort(contents.begin(), contents.end());

  auto file_of = [&](const std::string& key) -> const std::string& {
    for (const auto& [name, bytes] : contents)
      if (name == key) return bytes;
    throw Failure((root / key.substr(1)).string() + ": the module script is missing");
  };
  std::vector<std::string> global_hashes;
  std::vector<std::string> pages;
  for (auto& [key, bytes] : contents) {
    if (!key.ends_with(".html")) continue;
    const std::string page = (root / key.substr(1)).string();
    std::string source = module_script_source(bytes, page);
    if (source.starts_with("./")) source.erase(0, 1);
    if (!source.starts_with("/")) source = "/" + source;
    const auto digest = velmoranth_core::util::sha256_parts({file_of(source)});
    const std::string hash = "'sha256-" + velmoranth_core::util::base64_encode(digest) + "'";
    if (std::find(global_hashes.begin(), global_hashes.end(), hash) == global_hashes.end())
      global_hashes.push_back(hash);
    pages.push_back(key);
  }
  if (std::find(pages.begin(), pages.end(), "/index.html") == pages.end())
    throw Failure((root / "index.html").string() + ": missing");
  std::string policy(velmoranth_desktop_lib::config::page_content_policy);
  policy += "; script-src 'self'";
  for (const std::string& hash : global_hashes) policy += " " + hash;
  for (auto& [key, bytes] : contents)
    if (key.ends_with(".html")) bytes = with_policy(bytes, policy, (root / key.substr(1)).string());

  std::vector<Packed> files;
  for (const auto& [key, bytes] : contents) {
    Packed packed{key, compress(bytes)};
    if (decompress(packed.stream) != bytes) throw Failure((root / key.substr(1)).string() + ": brotli round trip failed");
    files.push_back(std::move(packed));
  }
  write_table(output, symbol, files, global_hashes, pages);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <table symbol> <output .cpp> <front-end folder>\n";
    return 2;
  }
  try {
    embed(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "embed_assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
