#include "app_common.h"

#include "app_settings.h"

#define THIS_FILE "pjsua_app_common"

void apply_video_defaults(pjsua_acc_config* config) {
    const VideoDefaults& video = app_settings.video;
    config->vid_in_auto_show = video.auto_show;
    config->vid_out_auto_transmit = video.auto_transmit;
    config->vid_wnd_flags = PJMEDIA_VID_DEV_WND_BORDER | PJMEDIA_VID_DEV_WND_RESIZABLE;
    config->vid_cap_dev = video.capture_device;
    config->vid_rend_dev = video.render_device;
    if (app_settings.avi_autoplay && app_settings.avi_default_index >= 0 &&
        static_cast<unsigned>(app_settings.avi_default_index) < app_settings.avi_file_count) {
        const VideoFile& file = app_settings.avi_files[app_settings.avi_default_index];
        if (file.video_device != PJMEDIA_VID_INVALID_DEV)
            config->vid_cap_dev = file.video_device;
    }
}
