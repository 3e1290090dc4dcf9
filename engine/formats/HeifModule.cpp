// The HEIF module's entry table: libheif's reader and AVIF writer, built into
// tintavo-heif.so (see FormatModules.h).

#include "engine/formats/AvifWriter.h"
#include "engine/formats/FormatModules.h"

namespace {

std::unique_ptr<tintavo::RowSink> NewAvifEncoder(std::FILE* file,
                                                 const tintavo::ExportOptions& settings) {
    return std::make_unique<tintavo::AvifRowEncoder>(file, settings);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const tintavo::HeifModule tintavo_module_table;
const tintavo::HeifModule tintavo_module_table = {
    {tintavo::ModuleMagic, tintavo::HeifModule::Version, sizeof(tintavo::HeifModule),
     TINTAVO_VERSION},
    &tintavo::detail::ReadHeif,
    &tintavo::detail::OpenHeifRows,
    &tintavo::detail::ReadHeifThumbnail,
    &tintavo::CanWriteAvif,
    &NewAvifEncoder,
};
