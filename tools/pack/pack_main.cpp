// The asset generator: makes the content of every packed asset, compresses
// it with zlib at level 9 and writes the C++ source that embeds the streams
// in the program. Run by the build; its output depends on nothing but this
// program, so every build embeds the same bytes.
//
//     dunevar_pack <output .cpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "tools/pack/art_table.hpp"

namespace {

using namespace dunevar::packed;

bool compress_stream(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    out.resize(size);
    if (compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9) != Z_OK) return false;
    out.resize(size);
    return true;
}

// A string literal of the bytes, in lines: printable characters as they
// are, the rest as three-digit octal escapes, which no following digit can
// extend.
void write_literal(std::ostream& os, const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t line_width = 96;
    std::string line;
    auto flush = [&] {
        os << "    \"" << line << "\"\n";
        line.clear();
    };
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
            line += static_cast<char>(b);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", b);
            line += escape;
        }
        if (line.size() >= line_width) flush();
    }
    if (!line.empty() || bytes.empty()) flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dunevar_pack <output .cpp>\n";
        return 2;
    }
    std::ofstream os(argv[1], std::ios::binary | std::ios::trunc);
    if (!os) {
        std::cerr << "dunevar_pack: cannot write " << argv[1] << "\n";
        return 1;
    }
    os << "// Made by the asset generator (dunevar_pack) at build time.\n"
          "#include <array>\n\n"
          "#include \"packed/embedded.hpp\"\n\n"
          "namespace dunevar::packed::detail {\n"
          "namespace {\n\n";
    std::vector<std::uint64_t> inflated_sizes;
    std::vector<std::size_t> table_sizes;
    for (std::size_t i = 0; i < art_table.size(); ++i) {
        const ArtRow& row = art_table[i];
        if (asset_index(row.id) != i) {
            std::cerr << "dunevar_pack: art table row " << i << " is out of id order\n";
            return 1;
        }
        const AssetContent content = row.art();
        std::vector<std::uint8_t> stored;
        if (!compress_stream(content.bytes, stored)) {
            std::cerr << "dunevar_pack: cannot compress " << asset_names[i] << "\n";
            return 1;
        }
        os << "// " << asset_names[i] << ": " << stored.size() << " bytes, " << content.bytes.size()
           << " inflated\n";
        os << "const unsigned char stored_" << i << "[] =\n";
        write_literal(os, stored);
        os << "    ;\n";
        if (!content.table.empty()) {
            os << "const std::uint64_t table_" << i << "[] = {";
            for (std::size_t k = 0; k < content.table.size(); ++k) {
                os << (k % 8 == 0 ? "\n    " : " ") << content.table[k] << "u,";
            }
            os << "\n};\n";
        }
        os << "\n";
        inflated_sizes.push_back(content.bytes.size());
        table_sizes.push_back(content.table.size());
    }
    os << "}  // namespace\n\n"
          "std::span<const EmbeddedAsset> generated_assets() {\n"
          "    static const std::array<EmbeddedAsset, asset_count> assets{{\n";
    for (std::size_t i = 0; i < art_table.size(); ++i) {
        os << "        {asset_names[" << i << "], {stored_" << i << ", sizeof stored_" << i << " - 1}, "
           << inflated_sizes[i] << "u, ";
        if (table_sizes[i] == 0) os << "{}";
        else os << "{table_" << i << ", " << table_sizes[i] << "}";
        os << "},\n";
    }
    os << "    }};\n"
          "    return assets;\n"
          "}\n\n"
          "}  // namespace dunevar::packed::detail\n";
    os.close();
    if (!os) {
        std::cerr << "dunevar_pack: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
