// zinasm as a library: source text -> program image. Parsing reads the
// lines (and the files they include) into statements; assembling lays out
// the variable areas and the modules in two passes and encodes every
// instruction by its opcode's layout. Both steps collect every error with
// its file and line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asm_syntax.h"
#include "tools/image_file.h"

namespace zin::tools {

struct Diagnostic {
    std::string file;
    int line = 0;  // 0 when the message concerns the whole file
    std::string message;
    // "FILE:LINE: message"
    std::string text() const;
};

// Reads a source file; nullopt when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> read_host_file(const std::string& path);

struct AsmOptions {
    std::vector<std::string> include_dirs;  // searched after the including file's folder
    FileReader read_file = read_host_file;
};

struct ParsedSource {
    std::vector<Statement> statements;  // includes spliced in
    std::vector<Diagnostic> errors;
};

ParsedSource parse_source(std::string_view text, const std::string& file_name,
                          const AsmOptions& options = {});
ParsedSource parse_file(const std::string& path, const AsmOptions& options = {});

struct AsmResult {
    ImageFile image;
    std::vector<Diagnostic> errors;
    bool ok() const { return errors.empty(); }
};

AsmResult assemble(const ParsedSource& source);

// parse_source / parse_file, then assemble (only when parsing succeeded).
AsmResult assemble_source(std::string_view text, const std::string& file_name,
                          const AsmOptions& options = {});
AsmResult assemble_file(const std::string& path, const AsmOptions& options = {});

}  // namespace zin::tools
