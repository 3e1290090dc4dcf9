// The JPEG XL module's entry table: libjxl's reader and writer, built into tintavo-jxl.so (see
// FormatModules.h).

#include "engine/formats/FormatModules.h"
#include "engine/formats/JxlWriter.h"

namespace {

std::unique_ptr<tintavo::RowSink> NewJxlEncoder(std::FILE* file,
                                                const tintavo::ExportOptions& settings) {
    return std::make_unique<tintavo::JxlRowEncoder>(file, settings);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const tintavo::JpegXlModule tintavo_module_table;
const tintavo::JpegXlModule tintavo_module_table = {
    {tintavo::ModuleMagic, tintavo::JpegXlModule::Version, sizeof(tintavo::JpegXlModule),
     TINTAVO_VERSION},
    &tintavo::detail::ReadJpegXl,
    &tintavo::detail::OpenJpegXlRows,
    &NewJxlEncoder,
};
