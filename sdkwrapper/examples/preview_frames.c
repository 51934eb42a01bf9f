/* preview_frames: a VLSDKWrapper client in C, from the public header alone.
 *
 *   preview_frames ADDRESS USER PASSWORD [CHANNEL [FRAMES]]
 *
 * Logs in to the device at ADDRESS, reads its image settings (parameter
 * page 508), shows the live video of CHANNEL (0) until FRAMES pictures (25)
 * have arrived, stops, logs out. Prints what it saw, one fact a line:
 *
 *   login: success
 *   image settings: [{"Brightness":...}, ...]
 *   frames: 25
 *
 * and exits 0 when every step worked, 1 otherwise.
 *
 * Build it against an installed VLSDKWrapper with CMake (CMakeLists.txt
 * here: find_package(VLSDKWrapper)) or with pkg-config (Makefile here).
 */
/* nanosleep is POSIX, not C11: without this, -std=c11 hides its declaration
 * (a warning on older compilers, an error on newer ones). It must come
 * before the first system header. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 199309L
#endif
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vl_sdk_wrapper.h>

/* What the callbacks tell the main thread. They run on the library's
 * threads: atomics only. */
struct watch {
    atomic_int logged_in; /* 1 success, -1 a failure status */
    atomic_int pictures;
};

static void VL_CALL on_login_status(const char* json, void* user)
{
    struct watch* w = (struct watch*)user;
    if (!json)
        return;
    if (strstr(json, "\"status\":\"success\""))
        atomic_store(&w->logged_in, 1);
    else if (!strstr(json, "\"status\":\"connecting\"") && !strstr(json, "mode\""))
        atomic_store(&w->logged_in, -1);
}

static void VL_CALL on_preview_status(const char* json, void* user)
{
    (void)user;
    if (json)
        printf("preview: %s\n", json);
}

static void VL_CALL on_picture(
    int32_t handle, const void* rgb, int32_t width, int32_t height, uint64_t time_us, void* user)
{
    struct watch* w = (struct watch*)user;
    (void)handle;
    (void)rgb;
    (void)width;
    (void)height;
    (void)time_us;
    atomic_fetch_add(&w->pictures, 1);
}

static void pause_ms(long ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

/* Waits up to `seconds` for *value to reach `at_least` (or, for the login,
 * to turn negative). */
static int wait_for(atomic_int* value, int at_least, int seconds)
{
    for (long waited = 0; waited < seconds * 1000L; waited += 50) {
        const int v = atomic_load(value);
        if (v >= at_least || v < 0)
            return v;
        pause_ms(50);
    }
    return atomic_load(value);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s ADDRESS USER PASSWORD [CHANNEL [FRAMES]]\n", argv[0]);
        return 2;
    }
    const int channel = argc > 4 ? atoi(argv[4]) : 0;
    const int wanted = argc > 5 ? atoi(argv[5]) : 25;
    int ok = 1;
    struct watch w;
    atomic_init(&w.logged_in, 0);
    atomic_init(&w.pictures, 0);

    /* The network SDK and the player library. */
    if (vl_sdk_wrapper_init("{}") != vl_success) {
        fprintf(stderr, "start-up failed\n");
        return 1;
    }
    device* dev = vl_create_device();

    /* The login's outcome arrives through the status callback. A real
     * client builds its JSON with a JSON library; these texts carry no
     * quotes of their own. */
    char login_json[512];
    snprintf(login_json, sizeof login_json, "{\"ip or id\": \"%s\", \"user\": \"%s\", \"password\": \"%s\"}",
        argv[1], argv[2], argv[3]);
    vl_login_param login;
    memset(&login, 0, sizeof login);
    login.dev = dev;
    login.json = login_json;
    login.status_callback = on_login_status;
    login.user = &w;
    if (vl_device_login_ex(&login) != vl_success || wait_for(&w.logged_in, 1, 20) != 1) {
        printf("login: failed\n");
        ok = 0;
    } else {
        printf("login: success\n");
    }

    if (ok) {
        /* A parameter page: the image settings of every channel. */
        static char answer[1 << 16];
        const int r = vl_query_param(dev, "{\"message\": 508, \"type\": 1000}", answer, (int)sizeof answer);
        if (r == vl_success) {
            printf("image settings: %s", answer); /* the answer ends with a line feed */
        } else {
            printf("image settings: failed (%d)\n", r);
            ok = 0;
        }
    }

    if (ok) {
        /* The live video, its pictures counted as they are shown. */
        char preview_json[128];
        snprintf(
            preview_json, sizeof preview_json, "{\"channel\": %d, \"stream type\": \"sub stream\"}", channel);
        vl_preview_param preview;
        memset(&preview, 0, sizeof preview);
        preview.dev = dev;
        preview.json = preview_json;
        preview.status_callback = on_preview_status;
        preview.picture_callback = on_picture;
        preview.user = &w;
        base_instance* live = vl_start_preview(&preview);
        if (!live) {
            printf("preview: failed to start\n");
            ok = 0;
        } else {
            wait_for(&w.pictures, wanted, 30);
            /* After the stop no callback of the preview runs any more. */
            vl_stop_preview(live);
            const int seen = atomic_load(&w.pictures);
            printf("frames: %d\n", seen);
            ok = seen >= wanted;
        }
    }

    vl_device_logout(dev);
    vl_destroy_device(dev);
    vl_sdk_wrapper_uninit();
    return ok ? 0 : 1;
}
