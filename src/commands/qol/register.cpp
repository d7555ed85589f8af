// The quality-of-life INI commands.
#include "commands/registration.h"
#include "qol_settings/qol_ini.h"
#include "qol_settings/qol_schema.h"
#include "qol_settings/qol_value.h"

namespace vx::commands::qol {

using namespace qol_settings;
// Every command but the schema works on the INI of the install folder the page names, so the
// handlers leave the app handle unused and pass their arguments straight on.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    // Passes on the result of the seeding, so the page sees whether it failed.
    registry.add(command("seed_qol_defaults", path("installPath")),
                 [](AppHandle&, const std::string& install_path) {
                     return seed_qol_defaults(install_path);
                 });
    // The reply is a map from setting key to typed value, named here for the registry.
    registry.add(command("read_qol_ini", path("installPath"))
                     .replies<std::map<std::string, QolValue>>(),
                 [](AppHandle&, const std::string& install_path) { return read_qol_ini(install_path); });
    // Writes one key per call. The value arrives as a QolValue, already decoded from the page's
    // argument by its declared type.
    registry.add(command("write_qol_ini", path("installPath"), text("key"), arg<QolValue>("value")),
                 [](AppHandle&, const std::string& install_path, const std::string& key,
                    const QolValue& value) { return write_qol_ini(install_path, key, value); });
    // The schema is built-in JSON of its own form.
    registry.add(command("get_qol_schema").replies<Json>(), [](AppHandle&) { return get_qol_schema(); });
}

} // namespace vx::commands::qol
