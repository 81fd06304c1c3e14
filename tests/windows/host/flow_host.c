/* A Windows host of ossbridge.dll, written as a host author would: the DLL
 * is loaded with LoadLibrary, the exports are found by their plain names and
 * called through standard-call function types declared here, texts are in
 * the ANSI code page (936).
 *
 *   flow_host flow DLL KEY_ID KEY_SECRET BUCKET FOLDER
 *     logs in, lists the buckets, uploads a small file and a 3.5 MiB
 *     (multipart) file into "win/", lists that folder, downloads both
 *     through their addresses and compares the bytes, deletes one and lists
 *     again, logs out. FOLDER is a scratch folder for the local files.
 *   flow_host buckets DLL KEY_ID KEY_SECRET BUCKET ok|refused
 *     logs in and lists the buckets: "ok" expects BUCKET in the list,
 *     "refused" a failed listing (errorcode 9).
 *   flow_host leave DLL KEY_ID KEY_SECRET BUCKET MODE STATUS
 *     logs in, starts a bucket listing, an object listing and an upload of
 *     this program, and leaves at once while they are in flight: MODE exit
 *     calls exit(STATUS), return returns it from main, unload frees the
 *     library first, logout-unload also logs out before.
 *   flow_host trust|untrust CA_PEM
 *     adds the certificate to the current user's ROOT store, or removes it.
 *   flow_host upload DLL KEY_ID KEY_SECRET BUCKET FILE NAME PARTS MIB
 *     logs in and uploads FILE as NAME into "win/": the last report must be
 *     0 with PARTS parts done and MIB as the size (files above 4 GiB show
 *     that sizes and offsets are 64-bit in the 32-bit DLL).
 *
 * Exit status 0 when every step did what it should; each failure prints one
 * line saying which. Every wait for a callback is bounded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <wincrypt.h>

/* The exports and callback types, as a host declares them. */
typedef void(__stdcall *ListCallback)(int user1, int user2, const char *json);
typedef void(__stdcall *UploadCallback)(int user1, int user2, int partsDone, int sizeMiB, int code);
typedef void(__stdcall *DeleteCallback)(int user1, int user2, int code, const char *name);
typedef int(__cdecl *DownloadCallback)(int user1, int user2, int done, int total, int state);

typedef int(__stdcall *LoginFn)(const char *id, const char *secret);
typedef int(__stdcall *LogOutFn)(void);
typedef int(__stdcall *BucketListFn)(int user1, int user2, ListCallback cb);
typedef int(__stdcall *ObjectListFn)(const char *bucket, const char *prefix, int user1, int user2,
                                     ListCallback cb);
typedef int(__stdcall *ObjectUrlFn)(const char *bucket, const char *prefix, const char *name,
                                    char **url);
typedef int(__stdcall *UploadFn)(const char *bucket, const char *prefix, const char *localPath,
                                 const char *name, int user1, int user2, UploadCallback cb);
typedef int(__stdcall *PlainFn)(void);
typedef int(__stdcall *DeleteFn)(const char *bucket, const char *prefix, const char *name,
                                 int user1, int user2, DeleteCallback cb);
typedef int(__stdcall *DownloadFn)(const char *url, const char *localPath, int user1, int user2,
                                   DownloadCallback cb);

static struct {
    LoginFn Login_Oss;
    LogOutFn LogOut_Oss;
    BucketListFn GetBucketList;
    ObjectListFn GetObjectList;
    ObjectUrlFn GetObjectUrl;
    UploadFn UpLoadOssFile;
    PlainFn StopOssActive;
    PlainFn ReSetOssWork;
    DeleteFn DeleteOssFile;
    DownloadFn DownLoadOssFile;
} oss;

#define WAIT_LIMIT_MS 60000
#define SMALL_SIZE 5000
#define LARGE_SIZE (3 * 1024 * 1024 + 512 * 1024)
#define PREFIX "win/"
/* "报告 1.txt" and "大文件.bin" in code page 936; spaces are stored as "-". */
#define SMALL_NAME "\xB1\xA8\xB8\xE6 1.txt"
#define SMALL_STORED "\xB1\xA8\xB8\xE6-1.txt"
#define LARGE_NAME "\xB4\xF3\xCE\xC4\xBC\xFE.bin"

static int failures = 0;

/* One line per step done, so a failure shows how far the host got. */
static void Step(const char *what) {
    printf("step: %s\n", what);
    fflush(stdout);
}

static void Fail(const char *what, const char *detail) {
    printf("FAIL: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    fflush(stdout);
    ++failures;
}

/* Callback results: the library calls back on its own threads. */
#define MAX_CODES 256
typedef struct {
    CRITICAL_SECTION lock;
    HANDLE arrived;
    int codes[MAX_CODES];
    int head;
    int count;
    char text[1 << 16];
} Mailbox;

static Mailbox lists, uploads, deletions;
/* The last upload report's counts, under uploads.lock. */
static int lastPartsDone, lastSizeMiB;

static void MailboxInit(Mailbox *box) {
    InitializeCriticalSection(&box->lock);
    box->arrived = CreateEventW(NULL, FALSE, FALSE, NULL);
}

static void Post(Mailbox *box, int code, const char *text) {
    EnterCriticalSection(&box->lock);
    /* A long upload reports thousands of parts: drop the codes read. */
    if (box->count == MAX_CODES && box->head > 0) {
        memmove(box->codes, box->codes + box->head, (size_t)(box->count - box->head) * sizeof(int));
        box->count -= box->head;
        box->head = 0;
    }
    if (box->count < MAX_CODES) box->codes[box->count++] = code;
    if (text) {
        strncpy(box->text, text, sizeof box->text - 1);
        box->text[sizeof box->text - 1] = '\0';
    }
    LeaveCriticalSection(&box->lock);
    SetEvent(box->arrived);
}

/* The next code posted, or -1 when none arrives in time. */
static int Next(Mailbox *box) {
    for (;;) {
        EnterCriticalSection(&box->lock);
        if (box->head < box->count) {
            int code = box->codes[box->head++];
            LeaveCriticalSection(&box->lock);
            return code;
        }
        LeaveCriticalSection(&box->lock);
        if (WaitForSingleObject(box->arrived, WAIT_LIMIT_MS) != WAIT_OBJECT_0) return -1;
    }
}

static void __stdcall OnList(int user1, int user2, const char *json) {
    (void)user1;
    (void)user2;
    Post(&lists, 0, json);
}

static void __stdcall OnUpload(int user1, int user2, int partsDone, int sizeMiB, int code) {
    (void)user1;
    (void)user2;
    EnterCriticalSection(&uploads.lock);
    lastPartsDone = partsDone;
    lastSizeMiB = sizeMiB;
    LeaveCriticalSection(&uploads.lock);
    Post(&uploads, code, NULL);
}

static void __stdcall OnDelete(int user1, int user2, int code, const char *name) {
    (void)user1;
    (void)user2;
    Post(&deletions, code, name);
}

static int downloadReports = 0;

static int __cdecl OnDownload(int user1, int user2, int done, int total, int state) {
    (void)user1;
    (void)user2;
    (void)done;
    (void)total;
    (void)state;
    ++downloadReports; /* on the calling thread */
    return 0;
}

static int Bind(HMODULE dll, const char *name, FARPROC *slot) {
    *slot = GetProcAddress(dll, name);
    if (!*slot) Fail("no export", name);
    return *slot != NULL;
}

static HMODULE dll;

static int LoadOss(const char *path) {
    dll = LoadLibraryA(path);
    if (!dll) {
        Fail("LoadLibrary failed", path);
        return 0;
    }
    return Bind(dll, "Login_Oss", (FARPROC *)&oss.Login_Oss) &
           Bind(dll, "LogOut_Oss", (FARPROC *)&oss.LogOut_Oss) &
           Bind(dll, "GetBucketList", (FARPROC *)&oss.GetBucketList) &
           Bind(dll, "GetObjectList", (FARPROC *)&oss.GetObjectList) &
           Bind(dll, "GetObjectUrl", (FARPROC *)&oss.GetObjectUrl) &
           Bind(dll, "UpLoadOssFile", (FARPROC *)&oss.UpLoadOssFile) &
           Bind(dll, "StopOssActive", (FARPROC *)&oss.StopOssActive) &
           Bind(dll, "ReSetOssWork", (FARPROC *)&oss.ReSetOssWork) &
           Bind(dll, "DeleteOssFile", (FARPROC *)&oss.DeleteOssFile) &
           Bind(dll, "DownLoadOssFile", (FARPROC *)&oss.DownLoadOssFile);
}

static void Expect(int got, int wanted, const char *what) {
    if (got != wanted) {
        char detail[64];
        sprintf(detail, "code %d, expected %d", got, wanted);
        Fail(what, detail);
    }
}

static void ExpectText(const char *document, const char *wanted, const char *what) {
    if (!strstr(document, wanted)) {
        printf("  document: %s\n", document);
        Fail(what, wanted);
    }
}

/* Byte i of a test file of the given size: no two parts alike. */
static unsigned char Pattern(long i, long size) { return (unsigned char)((i * 131 + size) % 251); }

static int WritePattern(const char *path, long size) {
    FILE *f = fopen(path, "wb");
    long i;
    if (!f) return 0;
    for (i = 0; i < size; ++i) fputc(Pattern(i, size), f);
    return fclose(f) == 0;
}

/* True when the file holds exactly the pattern of `size` bytes. */
static int SameBytes(const char *path, long size) {
    FILE *f = fopen(path, "rb");
    long i;
    int same = f != NULL;
    for (i = 0; same && i < size; ++i) same = fgetc(f) == Pattern(i, size);
    if (f) {
        same = same && fgetc(f) == EOF;
        fclose(f);
    }
    return same;
}

/* The listing's document, or NULL when it did not start or answer. */
static const char *ListFolder(const char *bucket, const char *prefix) {
    int code = oss.GetObjectList(bucket, prefix, 1, 2, OnList);
    Expect(code, 0, "GetObjectList");
    if (code != 0) return NULL;
    if (Next(&lists) < 0) {
        Fail("no object listing answer", prefix);
        return NULL;
    }
    return lists.text;
}

/* Uploads one file and waits for its final report; 0 when stored. */
static int Upload(const char *bucket, const char *path, const char *name) {
    int code = oss.UpLoadOssFile(bucket, PREFIX, path, name, 3, 4, OnUpload);
    Expect(code, 0, "UpLoadOssFile");
    if (code != 0) return code;
    for (;;) {
        code = Next(&uploads);
        if (code == 10 || code == 4) continue; /* started, progress */
        Expect(code, 0, name);
        return code;
    }
}

/* Downloads the object's address into path and compares the bytes. */
static void Download(const char *bucket, const char *name, const char *path, long size) {
    char *url = NULL;
    Expect(oss.GetObjectUrl(bucket, PREFIX, name, &url), 0, "GetObjectUrl");
    if (!url) {
        Fail("no address", name);
        return;
    }
    Expect(oss.DownLoadOssFile(url, path, 5, 6, OnDownload), 0, url);
    if (!SameBytes(path, (long)size)) Fail("downloaded bytes differ", url);
    /* The address was made with new[] by the library's runtime; a C host
     * built with the same mingw runtime releases it with free. */
    free(url);
}

static int Flow(const char *bucket, const char *folder, const char *id, const char *secret) {
    char small[MAX_PATH], large[MAX_PATH], back[MAX_PATH];
    const char *document;
    sprintf(small, "%s\\%s", folder, SMALL_NAME);
    sprintf(large, "%s\\%s", folder, LARGE_NAME);
    if (!WritePattern(small, SMALL_SIZE) || !WritePattern(large, LARGE_SIZE)) {
        Fail("cannot write the local files", folder);
        return 1;
    }

    Expect(oss.Login_Oss(id, secret), 0, "Login_Oss");
    Expect(oss.Login_Oss(id, secret), 1, "a second Login_Oss");

    Expect(oss.GetBucketList(7, 8, OnList), 0, "GetBucketList");
    if (Next(&lists) < 0) {
        Fail("no bucket list answer", NULL);
        return 1;
    }
    ExpectText(lists.text, "\"errorcode\":0", "bucket list");
    ExpectText(lists.text, bucket, "bucket list");
    Step("logged in, buckets listed");

    if (Upload(bucket, small, SMALL_NAME) != 0) return 1;
    Step("small file uploaded");
    if (Upload(bucket, large, LARGE_NAME) != 0) return 1;
    Step("multipart file uploaded");

    document = ListFolder(bucket, PREFIX);
    if (!document) return 1;
    ExpectText(document, "\"filename\":\"" SMALL_STORED "\",\"filesize\":\"5000\"", "folder list");
    ExpectText(document, "\"filename\":\"" LARGE_NAME "\",\"filesize\":\"3670016\"", "folder list");
    Step("folder listed");

    sprintf(back, "%s\\small.back", folder);
    Download(bucket, SMALL_STORED, back, SMALL_SIZE);
    sprintf(back, "%s\\large.back", folder);
    Download(bucket, LARGE_NAME, back, LARGE_SIZE);
    if (downloadReports == 0) Fail("no download progress reports", NULL);
    Step("both downloaded");

    Expect(oss.DeleteOssFile(bucket, PREFIX, SMALL_STORED, 9, 10, OnDelete), 0, "DeleteOssFile");
    Expect(Next(&deletions), 0, "deletion report");
    document = ListFolder(bucket, PREFIX);
    if (!document) return 1;
    if (strstr(document, SMALL_STORED)) Fail("deleted object still listed", document);
    ExpectText(document, LARGE_NAME, "listing after the deletion");
    Step("small file deleted");

    Expect(oss.LogOut_Oss(), 0, "LogOut_Oss");
    Expect(oss.GetBucketList(7, 8, OnList), 2, "GetBucketList after the logout");
    return failures ? 1 : 0;
}

static int UploadOne(const char *bucket, const char *path, const char *name, int parts, int mib,
                     const char *id, const char *secret) {
    int partsDone, sizeMiB;
    Expect(oss.Login_Oss(id, secret), 0, "Login_Oss");
    if (Upload(bucket, path, name) != 0) return 1;
    EnterCriticalSection(&uploads.lock);
    partsDone = lastPartsDone;
    sizeMiB = lastSizeMiB;
    LeaveCriticalSection(&uploads.lock);
    Expect(partsDone, parts, "parts done at the end");
    Expect(sizeMiB, mib, "size in MiB at the end");
    Step("file uploaded");
    Expect(oss.LogOut_Oss(), 0, "LogOut_Oss");
    return failures ? 1 : 0;
}

static int Buckets(const char *bucket, const char *expect, const char *id, const char *secret) {
    int ok = strcmp(expect, "ok") == 0;
    Expect(oss.Login_Oss(id, secret), 0, "Login_Oss");
    Expect(oss.GetBucketList(7, 8, OnList), 0, "GetBucketList");
    if (Next(&lists) < 0) {
        Fail("no bucket list answer", NULL);
        return 1;
    }
    ExpectText(lists.text, ok ? "\"errorcode\":0" : "\"errorcode\":9", "bucket list");
    if (ok) ExpectText(lists.text, bucket, "bucket list");
    Step(ok ? "buckets listed" : "bucket listing refused");
    oss.LogOut_Oss();
    return failures ? 1 : 0;
}

static void __stdcall Ignore(int user1, int user2, const char *json) {
    (void)user1;
    (void)user2;
    (void)json;
}

static void __stdcall IgnoreUpload(int user1, int user2, int partsDone, int sizeMiB, int code) {
    (void)user1;
    (void)user2;
    (void)partsDone;
    (void)sizeMiB;
    (void)code;
}

static int Leave(const char *bucket, const char *mode, int status, const char *id,
                 const char *secret) {
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    Expect(oss.Login_Oss(id, secret), 0, "Login_Oss");
    Expect(oss.GetBucketList(1, 2, Ignore), 0, "GetBucketList");
    Expect(oss.GetObjectList(bucket, "", 1, 2, Ignore), 0, "GetObjectList");
    Expect(oss.UpLoadOssFile(bucket, "", self, "leaving.exe", 1, 2, IgnoreUpload), 0,
           "UpLoadOssFile");
    if (failures) return 1;
    Step("requests started");
    if (strcmp(mode, "exit") == 0) exit(status);
    if (strcmp(mode, "logout-unload") == 0) oss.LogOut_Oss();
    if (strcmp(mode, "unload") == 0 || strcmp(mode, "logout-unload") == 0) {
        FreeLibrary(dll);
        exit(status);
    }
    return status; /* return */
}

/* Adds a PEM certificate to the current user's ROOT store (trust), or
 * removes it again (untrust). */
static int Trust(const char *pemPath, int add) {
    static char pem[1 << 16];
    static BYTE der[1 << 16];
    DWORD derSize = sizeof der;
    HCERTSTORE roots;
    PCCERT_CONTEXT cert, found;
    BOOL done = FALSE;
    FILE *f = fopen(pemPath, "rb");
    size_t n = f ? fread(pem, 1, sizeof pem - 1, f) : 0;
    if (f) fclose(f);
    pem[n] = '\0';
    if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der, &derSize, NULL, NULL)) {
        Fail("not a PEM certificate", pemPath);
        return 1;
    }
    roots = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "ROOT");
    if (!roots) {
        Fail("cannot open the ROOT store", NULL);
        return 1;
    }
    if (add) {
        done = CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der, derSize,
                                                CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    } else if ((cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, derSize)) != NULL) {
        found =
            CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, NULL);
        done = found && CertDeleteCertificateFromStore(found); /* frees found */
        CertFreeCertificateContext(cert);
    }
    CertCloseStore(roots, 0);
    if (!done) Fail(add ? "cannot add the certificate" : "cannot remove the certificate", pemPath);
    return done ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "trust") == 0) return Trust(argv[2], 1);
    if (argc == 3 && strcmp(argv[1], "untrust") == 0) return Trust(argv[2], 0);
    if (argc == 8 && strcmp(argv[1], "leave") == 0) {
        MailboxInit(&lists);
        if (!LoadOss(argv[2])) return 1;
        return Leave(argv[5], argv[6], atoi(argv[7]), argv[3], argv[4]);
    }
    if (argc == 10 && strcmp(argv[1], "upload") == 0) {
        MailboxInit(&uploads);
        if (!LoadOss(argv[2])) return 1;
        return UploadOne(argv[5], argv[6], argv[7], atoi(argv[8]), atoi(argv[9]), argv[3], argv[4]);
    }
    if (argc != 7 || (strcmp(argv[1], "flow") != 0 && strcmp(argv[1], "buckets") != 0)) {
        fprintf(stderr,
                "usage: flow_host flow DLL KEY_ID KEY_SECRET BUCKET FOLDER\n"
                "       flow_host buckets DLL KEY_ID KEY_SECRET BUCKET ok|refused\n"
                "       flow_host leave DLL KEY_ID KEY_SECRET BUCKET MODE STATUS\n"
                "       flow_host trust|untrust CA_PEM\n"
                "       flow_host upload DLL KEY_ID KEY_SECRET BUCKET FILE NAME PARTS MIB\n");
        return 2;
    }
    MailboxInit(&lists);
    MailboxInit(&uploads);
    MailboxInit(&deletions);
    if (!LoadOss(argv[2])) return 1;
    if (strcmp(argv[1], "flow") == 0) return Flow(argv[5], argv[6], argv[3], argv[4]);
    return Buckets(argv[5], argv[6], argv[3], argv[4]);
}
