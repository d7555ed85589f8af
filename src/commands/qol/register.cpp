// Registers the qol commands' bodies with the dispatcher.
#include "commands/registration.h"
#include "qol_settings/qol_ini.h"
#include "qol_settings/qol_schema.h"
#include "qol_settings/qol_value.h"

namespace vx::commands::qol {

using namespace qol_settings;

void register_commands(dispatch::CommandRegistry& registry) {
    registry.set_record<QolValue>("QolValue");

    registry.set_body("seed_qol_defaults",
                      [](dispatch::CommandContext& ctx) -> dispatch::CommandResult {
                          auto wrote = seed_qol_defaults(ctx.args.text("installPath"));
                          if (!wrote) return std::unexpected(wrote.error());
                          return Json(*wrote);
                      });
    registry.set_body("read_qol_ini", [](dispatch::CommandContext& ctx) -> dispatch::CommandResult {
        return read_qol_ini(ctx.args.text("installPath"));
    });
    registry.set_body(
        "write_qol_ini", [](dispatch::CommandContext& ctx) -> dispatch::CommandResult {
            auto written = write_qol_ini(ctx.args.text("installPath"), ctx.args.text("key"),
                                         ctx.args.get<QolValue>("value"));
            if (!written) return std::unexpected(written.error());
            return Json(nullptr);
        });
    registry.set_body("get_qol_schema", [](dispatch::CommandContext&) -> dispatch::CommandResult {
        return get_qol_schema();
    });
}

} // namespace vx::commands::qol
