/* A C host of the ten flat exports, built in Microsoft's ABI and linked
 * against ossbridge.lib (imports "__imp__Name@<bytes>"), against the local
 * storage service:
 *   flat_host BUCKET ENDPOINT KEY_ID KEY_SECRET WORK_FOLDER
 * Every export is called through CallMeasured, so each call's stack
 * balance is checked; GetProcAddress must give the same functions the
 * import library does. The address GetObjectUrl returns must be a block of
 * this host's C runtime (msvcrt), freed with its free. Exit status 0 when
 * everything answers as expected; each failure prints one line. */
#include "measure.h"
#include "ossbridge.h"
#include "runtime.h"

#define PREFIX "msvc/"
#define WAIT_MS 60000ul

static int failures;

static void Fail(const char *what, const char *detail) {
    printf("FAIL: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    ++failures;
}

static void Expect(int got, int wanted, const char *what) {
    char detail[64];
    if (got == wanted) return;
    _snprintf(detail, sizeof detail, "answered %d, not %d", got, wanted);
    Fail(what, detail);
}

/* One export called as the compiler calls it, counted in 32-bit arguments. */
static int Call(const char *name, const void *fn, int count, ...) {
    int args[8];
    int unpopped = 0, i, result;
    __builtin_va_list list;
    __builtin_va_start(list, count);
    for (i = 0; i < count; ++i) args[i] = __builtin_va_arg(list, int);
    __builtin_va_end(list);
    result = CallMeasured(fn, 0, count, args, &unpopped);
    if (unpopped != 0) {
        char detail[64];
        _snprintf(detail, sizeof detail, "%d bytes left on the stack", unpopped);
        Fail(name, detail);
    }
    return result;
}
#define CALL(fn, ...) Call(#fn, (const void *)&fn, __VA_ARGS__)
#define P(pointer) ((int)(pointer))

/* What the callbacks saw; each sets its event when its operation ends. */
static HANDLE listed, uploaded, deleted;
static volatile int listUser1, listUser2, uploadUser1, uploadUser2, uploadCode;
static volatile int deleteUser1, deleteUser2, deleteCode;
static volatile int downloadUser1, downloadUser2, downloadState = -1, downloadCalls;
static char listDocument[8192];

static void __stdcall OnList(int user1, int user2, const char *json) {
    listUser1 = user1;
    listUser2 = user2;
    _snprintf(listDocument, sizeof listDocument - 1, "%s", json ? json : "");
    SetEvent(listed);
}

static void __stdcall OnUpload(int user1, int user2, int partsDone, int sizeMiB, int code) {
    (void)partsDone;
    (void)sizeMiB;
    if (code == OSS_UPLOAD_STARTED || code == OSS_UPLOAD_PROGRESS) return;
    uploadUser1 = user1;
    uploadUser2 = user2;
    uploadCode = code;
    SetEvent(uploaded);
}

static void __stdcall OnDelete(int user1, int user2, int code, const char *name) {
    (void)name;
    deleteUser1 = user1;
    deleteUser2 = user2;
    deleteCode = code;
    SetEvent(deleted);
}

static int __cdecl OnDownload(int user1, int user2, int done, int total, int state) {
    (void)done;
    (void)total;
    downloadUser1 = user1;
    downloadUser2 = user2;
    downloadState = state;
    ++downloadCalls;
    return 0;
}

static int Await(HANDLE event, const char *what) {
    if (WaitForSingleObject(event, WAIT_MS) == WAIT_SIGNALED) return 1;
    Fail("no callback", what);
    return 0;
}

static void ExpectUsers(int user1, int user2, int wanted1, int wanted2, const char *what) {
    if (user1 != wanted1 || user2 != wanted2) Fail("the callback's user values", what);
}

/* The exports by name are the functions the import library binds. */
static void ExpectSameFunctions(void) {
    struct Export {
        const char *name;
        const void *imported;
    } exports[10];
    HMODULE dll = GetModuleHandleA("ossbridge.dll");
    int i;
    exports[0].name = "Login_Oss", exports[0].imported = (const void *)&Login_Oss;
    exports[1].name = "LogOut_Oss", exports[1].imported = (const void *)&LogOut_Oss;
    exports[2].name = "GetBucketList", exports[2].imported = (const void *)&GetBucketList;
    exports[3].name = "GetObjectList", exports[3].imported = (const void *)&GetObjectList;
    exports[4].name = "GetObjectUrl", exports[4].imported = (const void *)&GetObjectUrl;
    exports[5].name = "UpLoadOssFile", exports[5].imported = (const void *)&UpLoadOssFile;
    exports[6].name = "StopOssActive", exports[6].imported = (const void *)&StopOssActive;
    exports[7].name = "ReSetOssWork", exports[7].imported = (const void *)&ReSetOssWork;
    exports[8].name = "DeleteOssFile", exports[8].imported = (const void *)&DeleteOssFile;
    exports[9].name = "DownLoadOssFile", exports[9].imported = (const void *)&DownLoadOssFile;
    if (!dll) {
        Fail("ossbridge.dll is not loaded", 0);
        return;
    }
    for (i = 0; i < 10; ++i)
        if ((const void *)GetProcAddress(dll, exports[i].name) != exports[i].imported)
            Fail("GetProcAddress gives another function than the import library", exports[i].name);
}

/* An address of GetObjectUrl, checked to be a block of this host's runtime
 * (msvcrt's heap, which is not the process heap) and freed with its free. */
static void ExpectHostBlock(char *url, const char *wanted) {
    HANDLE heap = _get_heap_handle();
    size_t length = __builtin_strlen(wanted);
    if (!url) {
        Fail("GetObjectUrl gave no address", wanted);
        return;
    }
    if (__builtin_strcmp(url, wanted) != 0) Fail("the object address", url);
    if (!HeapValidate(heap, 0, url) || _msize(url) < length + 1)
        Fail("the address is not a block of the host's C runtime", url);
    free(url);
}

static int WriteText(const char *path, const char *text) {
    FILE *file = fopen(path, "wb");
    size_t length = __builtin_strlen(text);
    if (!file) return 0;
    if (fwrite(text, 1, length, file) != length) length = 0;
    fclose(file);
    return length != 0;
}

static int FileHolds(const char *path, const char *text) {
    char buffer[256];
    size_t length = __builtin_strlen(text), got;
    FILE *file = fopen(path, "rb");
    if (!file) return 0;
    got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    return got == length && __builtin_memcmp(buffer, text, length) == 0;
}

int main(int argc, char **argv) {
    static const char content[] = "stored by a host built in Microsoft's ABI\r\n";
    const char *bucket, *endpoint, *keyId, *keySecret, *work;
    char wanted[512], localPath[512], downloadPath[512];
    char *url = 0;

    if (argc != 6) {
        printf("usage: flat_host BUCKET ENDPOINT KEY_ID KEY_SECRET WORK_FOLDER\n");
        return 2;
    }
    bucket = argv[1], endpoint = argv[2], keyId = argv[3], keySecret = argv[4], work = argv[5];
    listed = CreateEventA(0, 0, 0, 0);
    uploaded = CreateEventA(0, 0, 0, 0);
    deleted = CreateEventA(0, 0, 0, 0);
    ExpectSameFunctions();

    /* Without a login. */
    _snprintf(wanted, sizeof wanted, "http://%s.%s/%sa b.txt", bucket, endpoint, PREFIX);
    Expect(CALL(GetObjectUrl, 4, P(bucket), P(PREFIX), P("a b.txt"), P(&url)), OSS_OK,
           "GetObjectUrl without a login");
    ExpectHostBlock(url, wanted);
    Expect(CALL(StopOssActive, 0), OSS_NOT_LOGGED, "StopOssActive without a login");
    Expect(CALL(ReSetOssWork, 0), OSS_NOT_LOGGED, "ReSetOssWork without a login");
    Expect(CALL(GetBucketList, 3, 1, 2, P(OnList)), OSS_NOT_LOGGED,
           "GetBucketList without a login");

    Expect(CALL(Login_Oss, 2, P(keyId), P(keySecret)), OSS_OK, "Login_Oss");
    Expect(CALL(Login_Oss, 2, P(keyId), P(keySecret)), OSS_ALREADY_LOGGED, "a second Login_Oss");

    Expect(CALL(GetBucketList, 3, 11, 12, P(OnList)), OSS_OK, "GetBucketList");
    if (Await(listed, "GetBucketList")) {
        ExpectUsers(listUser1, listUser2, 11, 12, "GetBucketList");
        if (!__builtin_strstr(listDocument, bucket)) Fail("the bucket listing", listDocument);
    }

    _snprintf(localPath, sizeof localPath, "%s\\msvc-upload.txt", work);
    if (!WriteText(localPath, content)) Fail("cannot write", localPath);
    Expect(CALL(UpLoadOssFile, 7, P(bucket), P(PREFIX), P(localPath), P("up.txt"), 21, 22,
                P(OnUpload)),
           OSS_OK, "UpLoadOssFile");
    if (Await(uploaded, "UpLoadOssFile")) {
        ExpectUsers(uploadUser1, uploadUser2, 21, 22, "UpLoadOssFile");
        Expect(uploadCode, OSS_UPLOAD_STORED, "the upload's code");
    }

    Expect(CALL(GetObjectList, 5, P(bucket), P(PREFIX), 31, 32, P(OnList)), OSS_OK,
           "GetObjectList");
    if (Await(listed, "GetObjectList")) {
        ExpectUsers(listUser1, listUser2, 31, 32, "GetObjectList");
        if (!__builtin_strstr(listDocument, "up.txt")) Fail("the folder listing", listDocument);
    }

    url = 0;
    Expect(CALL(GetObjectUrl, 4, P(bucket), P(PREFIX), P("up.txt"), P(&url)), OSS_OK,
           "GetObjectUrl");
    _snprintf(downloadPath, sizeof downloadPath, "%s\\msvc-download.txt", work);
    if (url) {
        Expect(CALL(DownLoadOssFile, 5, P(url), P(downloadPath), 41, 42, P(OnDownload)), OSS_OK,
               "DownLoadOssFile");
        ExpectUsers(downloadUser1, downloadUser2, 41, 42, "DownLoadOssFile");
        if (downloadCalls == 0 || downloadState != OSS_DOWNLOAD_COMPLETE)
            Fail("the download's last callback is not the completion", 0);
        if (!FileHolds(downloadPath, content)) Fail("the downloaded file differs", downloadPath);
    }
    _snprintf(wanted, sizeof wanted, "http://%s.%s/%sup.txt", bucket, endpoint, PREFIX);
    ExpectHostBlock(url, wanted);

    Expect(CALL(StopOssActive, 0), OSS_OK, "StopOssActive");
    Expect(CALL(ReSetOssWork, 0), OSS_OK, "ReSetOssWork");

    Expect(CALL(DeleteOssFile, 6, P(bucket), P(PREFIX), P("up.txt"), 51, 52, P(OnDelete)), OSS_OK,
           "DeleteOssFile");
    if (Await(deleted, "DeleteOssFile")) {
        ExpectUsers(deleteUser1, deleteUser2, 51, 52, "DeleteOssFile");
        Expect(deleteCode, OSS_DELETE_DONE, "the deletion's code");
    }

    Expect(CALL(LogOut_Oss, 0), OSS_OK, "LogOut_Oss");
    Expect(CALL(StopOssActive, 0), OSS_NOT_LOGGED, "StopOssActive after LogOut_Oss");

    if (failures == 0) printf("flat host: ok\n");
    return failures == 0 ? 0 : 1;
}
