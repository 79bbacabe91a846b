// The structure pass run over an image for zindis --linked: the modules are
// loaded into a virtual PC and linked up to (not including) threading.
#include "interp/core/data_segment.h"
#include "interp/core/machine.h"
#include "loader/far_memory.h"
#include "loader/image.h"
#include "loader/layout.h"
#include "loader/structure_pass.h"
#include "loader/subsystem.h"
#include "pc/halt.h"
#include "pc/virtual_pc.h"
#include "tools/disassembler.h"

namespace zin::tools {

namespace {

namespace dseg = loader::dseg;
using pc::FarPtr;

// Links the modules of an image inside a fresh virtual PC and copies the linked code back out, so
// that a listing can show what the structure pass wrote. link_view builds the machine and hands it
// to link_modules, which prepares the data segment, loads and links one module after another, and
// reads the definition tables last, because the pass fills them. Results gather in one LinkedView
// in module order, so what was finished before a failure is still returned.
void link_modules(interp::Machine& m, const ImageFile& image, LinkedView& view) {
    for (int k = 0; k < kAreaCount; ++k) loader::set_area_size(m, k, image.area_sizes[k]);
    loader::resize_far_areas(m);
    // The data chain starts empty: the head holds a null pointer and the tail points at the head
    // itself.
    const FarPtr head(m.ds_segment, dseg::kDataChainHead);
    m.mem.write_far(head, FarPtr());
    m.mem.write_far(FarPtr(m.ds_segment, dseg::kDataChainTail), head);
    m.mem.write_far(FarPtr(m.ds_segment, dseg::kBlockStackBuffer),
                    loader::far_alloc_or_fail(m, 10000));

    std::vector<uint16_t> segments;
    for (size_t i = 0; i < image.modules.size(); ++i) {
        const std::vector<uint8_t>& code = image.modules[i].code;
        LinkedModule linked;
        const FarPtr block = loader::far_alloc(m, static_cast<uint32_t>(code.size()));
        // Recorded before the null test, so that an index into segments stays the module's number
        // even when a module gets no block.
        segments.push_back(block.segment);
        if (block.is_null()) {
            linked.failure = code.empty() ? "the module holds no code" : "no memory for the module";
            view.modules.push_back(std::move(linked));
            continue;
        }
        m.mem.write_block(block.linear(), code);
        try {
            loader::validate_module(m, static_cast<int>(i), block.segment,
                                    static_cast<uint32_t>(code.size()));
            linked.result = loader::structure_pass(m, block.segment);
        } catch (const HaltError& e) {
            linked.failure = e.what();
        }
        // Also reached after a caught halt, so the view then holds the code with whatever the pass
        // had changed by that point.
        linked.code.resize(code.size());
        m.mem.read_block(block.linear(), linked.code);
        view.modules.push_back(std::move(linked));
    }

    // The entries the pass made in the definition tables.
    for (const int area : {dseg::kProcedureArea, dseg::kNumericFunctionArea,
                           dseg::kStringFunctionArea, dseg::kLabelArea}) {
        const FarPtr table = loader::far_area(m, area);
        if (table.is_null()) continue;
        const int size = dseg::kAreaElementSizeTable[area];
        for (uint32_t e = 0; e < image.area_sizes[area]; ++e) {
            const FarPtr entry = m.mem.read_far(table + static_cast<uint16_t>(e * size));
            if (entry.is_null()) continue;
            // The module number stays -1 when no loaded segment matches the entry. A zero in
            // segments stands for a module without a block and never matches.
            LinkedDefinition d{area, e, -1, entry.offset};
            for (size_t i = 0; i < segments.size(); ++i)
                if (segments[i] && segments[i] == entry.segment) d.module = static_cast<int>(i);
            view.definitions.push_back(d);
        }
    }
}

}  // namespace

LinkedView link_view(const ImageFile& image) {
    LinkedView view;
    try {
        pc::VirtualPc pc;
        const uint16_t psp =
            pc.dos().create_process("C:\\PROG.EXE", "", {}, interp::dseg::kParagraphs);
        // Linking needs the loader alone; no handler runs.
        constexpr interp::Subsystem kLoaderOnly[] = {{"loader", loader::attach}};
        interp::Machine m(pc, psp, kLoaderOnly);
        link_modules(m, image, view);
    } catch (const HaltError& e) {
        // A halt raised while one module is checked or linked is caught in link_modules; one that
        // arrives here came from outside that step and ends the whole link.
        view.failure = e.what();
    } catch (const interp::RecoveryReturn& r) {
        view.failure =
            "the areas and modules do not fit in memory (error " + std::to_string(r.value) + ")";
    }
    return view;
}

}  // namespace zin::tools
