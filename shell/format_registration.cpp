// The one format this plug-in reads, and the import-info answer of the first call.
#include <cstring>
#include <string>

#include "platform/localizer.h"
#include "platform/strings.h"
#include "shell/entry.h"

namespace qdx {
namespace {

// Copies text with its terminating zero into dest, at most capacity - 1 characters.
template <size_t N>
void copy_text(char (&dest)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

}  // namespace

int32_t describe_format(const ModuleRef& /*module*/, StdParms* /*std_parms*/, intptr_t index,
                        FormatRecord* record) {
  if (index != 0 || record == nullptr) return kResultNoMoreFormats;
  record->file_type = kFourccQdx;
  const Localizer& localizer = Localizer::Get();
  copy_text(record->name, MakeStdString(localizer.Localize(kNameKey)));
  copy_text(record->short_name, MakeStdString(localizer.Localize(kShortNameKey)));
  static constexpr char kExtensions[4] = {'q', 'd', 'x', '\0'};
  std::memcpy(record->extensions, kExtensions, sizeof kExtensions);
  record->flags = kFormatFlags;
  return kResultDone;
}

void fill_import_info(ImportInfoRecord* record) {
  if (record == nullptr) return;
  record->field_10 = 1;
  record->field_14 = 0;
  record->field_30 = 0;
  record->field_34 = 1;
  record->field_38 = 0;
  record->field_44 = 0;
}

}  // namespace qdx
