#include "call_links.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Recording {
    pjsua_call_id call_id;
    pjsua_recorder_id recorder;
    pjsua_conf_port_id recorder_slot;
};

struct Partners {
    pjsua_call_id first;
    pjsua_call_id second;

    bool has(pjsua_call_id call_id) const { return first == call_id || second == call_id; }
    bool same(pjsua_call_id a, pjsua_call_id b) const {
        return (first == a && second == b) || (first == b && second == a);
    }
    pjsua_call_id other(pjsua_call_id call_id) const { return first == call_id ? second : first; }
};

// Host methods change the links, stack reports read them. Never held
// across a stack call: the stack reports media under its own locks.
std::mutex links_mutex;  // guards recordings and partners
std::vector<Recording> recordings;
std::vector<Partners> partners;

template <typename T, typename Pred>
bool erase_where(std::vector<T>& items, Pred pred) {
    const auto end = std::remove_if(items.begin(), items.end(), pred);
    const bool erased = end != items.end();
    items.erase(end, items.end());
    return erased;
}

bool recording_kept(pjsua_call_id call_id, pjsua_conf_port_id recorder_slot) {
    std::lock_guard<std::mutex> lock(links_mutex);
    return std::any_of(recordings.begin(), recordings.end(), [&](const Recording& r) {
        return r.call_id == call_id && r.recorder_slot == recorder_slot;
    });
}

bool partners_kept(pjsua_call_id call_id, pjsua_call_id other) {
    std::lock_guard<std::mutex> lock(links_mutex);
    return std::any_of(partners.begin(), partners.end(),
                       [&](const Partners& p) { return p.same(call_id, other); });
}

}  // namespace

void remember_recording(pjsua_call_id call_id, pjsua_recorder_id recorder,
                        pjsua_conf_port_id recorder_slot) {
    std::lock_guard<std::mutex> lock(links_mutex);
    for (const Recording& r : recordings)
        if (r.call_id == call_id && r.recorder == recorder)
            return;
    recordings.push_back(Recording{call_id, recorder, recorder_slot});
}

void forget_recorder(pjsua_recorder_id recorder) {
    std::lock_guard<std::mutex> lock(links_mutex);
    erase_where(recordings, [&](const Recording& r) { return r.recorder == recorder; });
}

void remember_partners(pjsua_call_id first, pjsua_call_id second) {
    std::lock_guard<std::mutex> lock(links_mutex);
    for (const Partners& p : partners)
        if (p.same(first, second))
            return;
    partners.push_back(Partners{first, second});
}

bool forget_partners(pjsua_call_id first, pjsua_call_id second) {
    std::lock_guard<std::mutex> lock(links_mutex);
    return erase_where(partners, [&](const Partners& p) { return p.same(first, second); });
}

void forget_call(pjsua_call_id call_id) {
    std::lock_guard<std::mutex> lock(links_mutex);
    erase_where(recordings, [&](const Recording& r) { return r.call_id == call_id; });
    erase_where(partners, [&](const Partners& p) { return p.has(call_id); });
}

void forget_all_links() {
    std::lock_guard<std::mutex> lock(links_mutex);
    recordings.clear();
    partners.clear();
}

void restore_call_links(pjsua_call_id call_id, pjsua_conf_port_id slot) {
    std::vector<pjsua_conf_port_id> recorder_slots;
    std::vector<pjsua_call_id> others;
    {
        std::lock_guard<std::mutex> lock(links_mutex);
        for (const Recording& r : recordings)
            if (r.call_id == call_id)
                recorder_slots.push_back(r.recorder_slot);
        for (const Partners& p : partners)
            if (p.has(call_id))
                others.push_back(p.other(call_id));
    }
    // A link that the host ends meanwhile is taken out again after it was made.
    for (pjsua_conf_port_id recorder_slot : recorder_slots) {
        pjsua_conf_connect(slot, recorder_slot);
        if (!recording_kept(call_id, recorder_slot))
            pjsua_conf_disconnect(slot, recorder_slot);
    }
    for (pjsua_call_id other : others) {
        const pjsua_conf_port_id port = pjsua_call_get_conf_port(other);
        if (port == PJSUA_INVALID_ID)
            continue;
        pjsua_conf_connect(slot, port);
        pjsua_conf_connect(port, slot);
        if (!partners_kept(call_id, other)) {
            pjsua_conf_disconnect(slot, port);
            pjsua_conf_disconnect(port, slot);
        }
    }
}
