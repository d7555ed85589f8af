// Secret Service access through libsecret. Each call runs on a thread of its own with a
// cancellable, so a service that never answers costs at most the timeout.
#include "platform/keyring.h"

#include "platform/user_dirs.h"

#include <libsecret/secret.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vx::platform::keyring {

namespace {

// A schema built from an ItemKey; the strings it points into live in the ItemKey.
struct Schema {
    SecretSchema schema{};
    explicit Schema(const ItemKey& key) {
        schema.name = key.schema.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        std::size_t i = 0;
        for (const auto& [name, value] : key.attributes) {
            if (i + 1 >= G_N_ELEMENTS(schema.attributes)) break;
            schema.attributes[i++] = {name.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
        }
        schema.attributes[i] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
};

GHashTable* attribute_table(const ItemKey& key) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : key.attributes)
        g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return table;
}

// Runs fn(cancellable) on a thread of its own; after `timeout` the call is cancelled and, should
// it still not return, abandoned with `fallback` as the answer.
template <class R>
R run_bounded(std::chrono::milliseconds timeout, R fallback, std::function<R(GCancellable*)> fn) {
    struct Shared {
        GCancellable* cancellable = g_cancellable_new();
        std::promise<R> result;
        ~Shared() { g_object_unref(cancellable); }
    };
    auto shared = std::make_shared<Shared>();
    auto future = shared->result.get_future();
    std::thread worker([shared, fn = std::move(fn)] { shared->result.set_value(fn(shared->cancellable)); });
    if (future.wait_for(timeout) != std::future_status::ready) {
        g_cancellable_cancel(shared->cancellable);
        if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            worker.detach();
            return fallback;
        }
    }
    worker.join();
    return future.get();
}

SecretService* open_service(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (error != nullptr) g_error_free(error);
    return service;
}

} // namespace

bool session_bus_configured() {
    if (env_var("DBUS_SESSION_BUS_ADDRESS")) return true;
    // GLib also finds the bus at $XDG_RUNTIME_DIR/bus; anything else would mean starting a bus.
    if (auto runtime = env_var("XDG_RUNTIME_DIR")) {
        std::error_code ec;
        return std::filesystem::is_socket(std::filesystem::path(*runtime) / "bus", ec);
    }
    return false;
}

Lookup lookup(const ItemKey& key, std::chrono::milliseconds timeout) {
    if (!session_bus_configured()) return {};
    return run_bounded<Lookup>(timeout, Lookup{}, [key](GCancellable* cancellable) {
        SecretService* service = open_service(cancellable);
        if (service == nullptr) return Lookup{};
        Schema schema(key);
        GHashTable* attributes = attribute_table(key);
        GError* error = nullptr;
        // No SECRET_SEARCH_UNLOCK: a locked item stays locked rather than raising a prompt.
        GList* items = secret_service_search_sync(service, &schema.schema, attributes,
                                                  SECRET_SEARCH_LOAD_SECRETS, cancellable, &error);
        g_hash_table_unref(attributes);
        Lookup result;
        if (error != nullptr) {
            g_error_free(error);
        } else if (items == nullptr) {
            result.status = LookupStatus::NotFound;
        } else {
            auto* item = static_cast<SecretItem*>(items->data);
            SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            if (value != nullptr) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                result.status = LookupStatus::Found;
                result.secret.assign(bytes, length);
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        g_object_unref(service);
        return result;
    });
}

bool store(const ItemKey& key, const std::string& label, const std::string& secret,
           std::chrono::milliseconds timeout) {
    if (!session_bus_configured()) return false;
    return run_bounded<bool>(timeout, false, [key, label, secret](GCancellable* cancellable) {
        SecretService* service = open_service(cancellable);
        if (service == nullptr) return false;
        GError* error = nullptr;
        // Storing into a locked or missing default collection would prompt: refuse instead.
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
        bool stored = false;
        if (error != nullptr) {
            g_error_free(error);
            error = nullptr;
        }
        if (collection != nullptr && !secret_collection_get_locked(collection)) {
            Schema schema(key);
            GHashTable* attributes = attribute_table(key);
            SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                                  "application/octet-stream");
            stored = secret_service_store_sync(service, &schema.schema, attributes,
                                               SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                               cancellable, &error) != FALSE;
            secret_value_unref(value);
            g_hash_table_unref(attributes);
            if (error != nullptr) g_error_free(error);
        }
        if (collection != nullptr) g_object_unref(collection);
        g_object_unref(service);
        return stored;
    });
}

} // namespace vx::platform::keyring
