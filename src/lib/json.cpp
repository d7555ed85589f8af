// The one compiled copy of the JSON type's member functions (see json.h).
#include "lib/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::detail::serializer<nlohmann::basic_json<nlohmann::ordered_map>>;
