/*
 * Counts, for each tone, the calls that want it, and links the tone's bridge port to slot 0 while
 * that count is above zero. Both tones share the same functions, and a Tone object selects the
 * fields they work on. Starting or stopping changes a call's flag and the count under tone_mutex,
 * then settle carries the result to the bridge with the mutex released. create_tones supplies the
 * ports that settle needs, and destroy_tones waits for a running settle before it takes them away.
 */
#include "tones.h"

#include <condition_variable>
#include <mutex>

#include "app_settings.h"

namespace {

// Tone use counts and flags are changed from the stack's worker thread and
// from the host's thread at once.
std::mutex tone_mutex;  // guards the tone fields of app_settings and Tone below
// Signalled when settle finishes, which is what remove_tone waits for.
std::condition_variable tone_settled;

// The member pointers let one set of functions serve both tones: slot, users and generator pick
// fields of app_settings, playing picks the flag in a call's slot data.
struct Tone {
    int AppSettings::*slot;
    int AppSettings::*users;
    pjmedia_port* AppSettings::*generator;
    int CallSlotData::*playing;
    bool connected;  // what the bridge was last told
    bool settling;   // a thread is bringing the bridge in line with the count
};

Tone ringback{&AppSettings::ringback_slot, &AppSettings::ringback_users,
              &AppSettings::ringback_generator, &CallSlotData::ringback_playing, false, false};
Tone ring{&AppSettings::ring_slot, &AppSettings::ring_users, &AppSettings::ring_generator,
          &CallSlotData::ring_playing, false, false};

// Gives null for an id outside the table, including the library's invalid id of -1. The negative
// test comes first because the cast would turn -1 into a huge unsigned number.
CallSlotData* slot_data(pjsua_call_id call_id) {
    if (call_id < 0 || static_cast<unsigned>(call_id) >= kCallSlots)
        return nullptr;
    return &app_settings.call_slot_data[call_id];
}

// Connects or disconnects the tone until the bridge matches its use count.
// Only one thread at a time does so, and never with the lock held across
// the stack's calls, which take the stack's own locks.
void settle(Tone& tone, std::unique_lock<std::mutex>& lock) {
    // The thread already in the loop rereads the count after its stack call, so it also carries
    // out this change. The caller may therefore return before the tone has really switched.
    if (tone.settling)
        return;
    tone.settling = true;
    // Suppose the first call connects the tone and ends while the lock is released: the count is
    // back to 0 but connected becomes true, so a second pass disconnects it. A slot of -1 means
    // there is no port to switch.
    while (app_settings.*tone.slot != -1 && tone.connected != (app_settings.*tone.users > 0)) {
        const bool connect = app_settings.*tone.users > 0;
        const int slot = app_settings.*tone.slot;
        pjmedia_port* generator = app_settings.*tone.generator;
        lock.unlock();
        if (connect) {
            pjsua_conf_connect(slot, 0);
        } else {
            pjsua_conf_disconnect(slot, 0);
            // Rewinding makes the next use start at the beginning of the pattern instead of
            // partway through it.
            pjmedia_tonegen_rewind(generator);
        }
        lock.lock();
        // Records the request just made, not the current count, which may have changed while the
        // lock was released.
        tone.connected = connect;
    }
    tone.settling = false;
    tone_settled.notify_all();
}

void start_tone(Tone& tone, pjsua_call_id call_id) {
    std::unique_lock<std::mutex> lock(tone_mutex);
    CallSlotData* data = slot_data(call_id);
    // A call that already plays this tone is not counted twice, so one stop is enough to undo
    // repeated starts.
    if (app_settings.tones_off || !data || data->*tone.playing)
        return;
    data->*tone.playing = 1;
    // The parentheses are needed: without them the increment would bind to app_settings before the
    // member pointer is applied.
    ++(app_settings.*tone.users);
    settle(tone, lock);
}

// Expects the lock to be held, and settle may release and retake it. A call that never started the
// tone returns early, so the count cannot fall below zero here.
void stop_tone(Tone& tone, CallSlotData& data, std::unique_lock<std::mutex>& lock) {
    if (!(data.*tone.playing))
        return;
    data.*tone.playing = 0;
    --(app_settings.*tone.users);
    settle(tone, lock);
}

// Samples in one frame over all channels: 16000 Hz, 1 channel and 20 ms give 16000 * 1 * 20 / 1000
// = 320.
unsigned samples_per_frame() {
    const pjsua_media_config& media = app_settings.media_config;
    return media.clock_rate * media.channel_count * media.audio_frame_ptime / 1000;
}

pj_status_t create_generator(const char* name, const pjmedia_tone_desc* tones, unsigned count,
                             Tone& tone) {
    const pjsua_media_config& media = app_settings.media_config;
    pj_str_t port_name = pj_str(const_cast<char*>(name));
    pjmedia_port* generator = nullptr;
    pj_status_t status = pjmedia_tonegen_create2(app_settings.app_pool, &port_name,
                                                 media.clock_rate, media.channel_count,
                                                 samples_per_frame(), 16, PJMEDIA_TONEGEN_LOOP,
                                                 &generator);
    if (status != PJ_SUCCESS)
        return status;
    pjmedia_tonegen_play(generator, count, tones, PJMEDIA_TONEGEN_LOOP);
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
    status = pjsua_conf_add_port(app_settings.app_pool, generator, &slot);
    std::lock_guard<std::mutex> lock(tone_mutex);
    app_settings.*tone.generator = generator;
    // A failed add stores -1, which keeps settle from using a port the bridge does not have.
    app_settings.*tone.slot = status == PJ_SUCCESS ? slot : -1;
    tone.connected = false;
    return status;
}

void remove_tone(Tone& tone) {
    std::unique_lock<std::mutex> lock(tone_mutex);
    // settle uses its copies of the slot and generator without the lock, so destroying the port
    // before it finishes would leave it with a dead pointer.
    tone_settled.wait(lock, [&] { return !tone.settling; });
    pjmedia_port* generator = app_settings.*tone.generator;
    const int slot = app_settings.*tone.slot;
    if (!generator || slot == -1)
        return;
    // Cleared before the lock is released, so a settle that starts during the removal finds -1 and
    // leaves the bridge alone.
    app_settings.*tone.slot = -1;
    app_settings.*tone.generator = nullptr;
    tone.connected = false;
    lock.unlock();
    pjsua_conf_remove_port(slot);
    pjmedia_port_destroy(generator);
}

}  // namespace

pj_status_t create_tones() {
    pjmedia_tone_desc ringback_tone[1] = {};
    ringback_tone[0].freq1 = 440;
    ringback_tone[0].freq2 = 480;
    ringback_tone[0].on_msec = 2000;
    ringback_tone[0].off_msec = 4000;
    pj_status_t status = create_generator("ringback", ringback_tone, 1, ringback);
    if (status != PJ_SUCCESS)
        return status;

    // Twenty bursts form one ring: 19 * (50 + 20) ms, then 50 ms of tone and 1000 ms of silence,
    // 2380 ms in all before it loops.
    pjmedia_tone_desc ring_tone[20] = {};
    for (pjmedia_tone_desc& burst : ring_tone) {
        burst.freq1 = 1800;
        burst.freq2 = 1000;
        burst.on_msec = 50;
        burst.off_msec = 20;
    }
    ring_tone[19].off_msec = 1000;
    return create_generator("ring", ring_tone, 20, ring);
}

void destroy_tones() {
    remove_tone(ringback);
    remove_tone(ring);
}

void start_ringback(pjsua_call_id call_id) {
    start_tone(ringback, call_id);
}

void start_ring(pjsua_call_id call_id) {
    start_tone(ring, call_id);
}

void stop_call_tones(pjsua_call_id call_id) {
    std::unique_lock<std::mutex> lock(tone_mutex);
    CallSlotData* data = slot_data(call_id);
    if (app_settings.tones_off || !data)
        return;
    // This may release the lock for a while. The ring flag is read only afterwards, under the lock
    // again.
    stop_tone(ringback, *data, lock);
    stop_tone(ring, *data, lock);
}
