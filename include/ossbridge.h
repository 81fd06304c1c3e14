/*
 * ossbridge: object storage client library.
 *
 * Strings passed in and out are zero-terminated GBK (code page 936) text.
 * Listing, upload and deletion return at once and report later through the
 * callback given to them, on one of the library's I/O threads. Downloads
 * block the calling thread and report on it.
 */
#ifndef OSSBRIDGE_H
#define OSSBRIDGE_H

#if defined(_WIN32)
#define OSSBRIDGE_CALL __stdcall
#define OSSBRIDGE_CDECL __cdecl
#ifdef OSSBRIDGE_BUILDING
#define OSSBRIDGE_API __declspec(dllexport)
#else
#define OSSBRIDGE_API __declspec(dllimport)
#endif
#else
#define OSSBRIDGE_CALL
#define OSSBRIDGE_CDECL
#define OSSBRIDGE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Environment variables read when Login_Oss starts a login (the endpoint
 * also by GetObjectUrl); each has a build-time default. The endpoint is a
 * plain host name; the region a region id such as cn-hangzhou (when unset,
 * taken from endpoints named oss-REGION.aliyuncs.com,
 * oss-REGION-internal.aliyuncs.com or REGION.oss.aliyuncs.com); the
 * signature v1 or v4 (when unset: v4 where a region is known, else v1). A
 * login with an unusable setting sends no request: its operations fail as
 * unanswered, and one line naming the setting goes to standard error and to
 * the run log. */
#define OSSBRIDGE_ENDPOINT_VARIABLE "OSSBRIDGE_ENDPOINT"
#define OSSBRIDGE_REGION_VARIABLE "OSSBRIDGE_REGION"
#define OSSBRIDGE_SIGNATURE_VARIABLE "OSSBRIDGE_SIGNATURE"

/* Also read by Login_Oss: the security token of temporary credentials (sent
 * with every request of that login, never shown; renew by logging out and
 * in again with the new id, secret and token), and the keys asked for per
 * listing page (1 to 1000, default 100). Read by GetObjectUrl under a login:
 * the life in seconds (1 to 604800) of the presigned https address it then
 * gives instead of the plain one. */
#define OSSBRIDGE_SECURITY_TOKEN_VARIABLE "OSSBRIDGE_SECURITY_TOKEN"
#define OSSBRIDGE_LIST_PAGE_KEYS_VARIABLE "OSSBRIDGE_LIST_PAGE_KEYS"
#define OSSBRIDGE_URL_EXPIRES_VARIABLE "OSSBRIDGE_URL_EXPIRES"

/* Return codes of the exports. */
enum {
    OSS_OK = 0,             /* success, or the operation was started */
    OSS_ALREADY_LOGGED = 1, /* Login_Oss: a login already exists */
    OSS_NOT_LOGGED = 2,     /* no login (DeleteOssFile: or no callback) */
    OSS_UPLOAD_REFUSED = 3, /* the upload did not start */
    OSS_DOWNLOAD_FAILED = 5,
    OSS_TARGET_UNWRITABLE = 7,
    OSS_BUSY = 12 /* the same kind of operation is still running */
};

/* The "errorcode" of a failed bucket listing's document (an object listing's
 * carries the request's own code: the HTTP status, or -1 without response). */
enum { OSS_LIST_FAILED = 9 };

/* Codes of the upload callback. */
enum {
    OSS_UPLOAD_STORED = 0,   /* the file is stored */
    OSS_UPLOAD_FAILED = 3,   /* the target folder could not be listed, the local path is
                                neither file nor folder, or the file was abandoned */
    OSS_UPLOAD_PROGRESS = 4, /* in progress; partsDone counts the stored parts */
    OSS_UPLOAD_STARTED = 10, /* the transfer starts */
    OSS_UPLOAD_EXISTS = 11,  /* an object of that name exists; nothing is sent */
    OSS_UPLOAD_STOPPED = 13  /* a multipart upload stopped at StopOssActive */
};

/* Codes of the delete callback. */
enum {
    OSS_DELETE_DONE = 0,      /* one batch of keys was deleted */
    OSS_DELETE_FAILED = 8,    /* the existence check or a delete request failed */
    OSS_DELETE_NOT_FOUND = 14 /* name is the key looked for */
};

/* States of the download callback. */
enum { OSS_DOWNLOAD_COMPLETE = 0, OSS_DOWNLOAD_RUNNING = 6 };
/* The download callback's answer that stops the download; any other goes on. */
enum { OSS_DOWNLOAD_STOP = 1 };

/* json: the result document, valid only during the call. */
typedef void(OSSBRIDGE_CALL *ListCallback)(int user1, int user2, const char *json);
/* code: one of OSS_UPLOAD_*. */
typedef void(OSSBRIDGE_CALL *UploadCallback)(int user1, int user2, int partsDone, int sizeMiB,
                                             int code);
/* code: one of OSS_DELETE_*. */
typedef void(OSSBRIDGE_CALL *DeleteCallback)(int user1, int user2, int code, const char *name);
/* state: OSS_DOWNLOAD_RUNNING or OSS_DOWNLOAD_COMPLETE; return OSS_DOWNLOAD_STOP to stop. */
typedef int(OSSBRIDGE_CDECL *DownloadCallback)(int user1, int user2, int done, int total,
                                               int state);

OSSBRIDGE_API int OSSBRIDGE_CALL Login_Oss(const char *accessKeyId, const char *accessKeySecret);
OSSBRIDGE_API int OSSBRIDGE_CALL LogOut_Oss(void);
OSSBRIDGE_API int OSSBRIDGE_CALL GetBucketList(int user1, int user2, ListCallback cb);
OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectList(const char *bucket, const char *prefix, int user1,
                                               int user2, ListCallback cb);
/* *url receives a new array the host owns and frees with delete[] or free
 * (on Windows the calling module's C runtime allocates it). */
OSSBRIDGE_API int OSSBRIDGE_CALL GetObjectUrl(const char *bucket, const char *prefix,
                                              const char *name, char **url);
OSSBRIDGE_API int OSSBRIDGE_CALL UpLoadOssFile(const char *bucket, const char *prefix,
                                               const char *localPath, const char *name, int user1,
                                               int user2, UploadCallback cb);
OSSBRIDGE_API int OSSBRIDGE_CALL StopOssActive(void);
OSSBRIDGE_API int OSSBRIDGE_CALL ReSetOssWork(void);
OSSBRIDGE_API int OSSBRIDGE_CALL DeleteOssFile(const char *bucket, const char *prefix,
                                               const char *name, int user1, int user2,
                                               DeleteCallback cb);
OSSBRIDGE_API int OSSBRIDGE_CALL DownLoadOssFile(const char *url, const char *localPath, int user1,
                                                 int user2, DownloadCallback cb);

#ifdef __cplusplus
} /* extern "C" */

/* A small blocking HTTP/1.1 client over one plain TCP socket. A copy or an
 * assignment takes the socket over: the object copied from is left without
 * one, so exactly one object closes it. The response header is read once per
 * object and must arrive within the receive limit (10 s unless SetTimeout
 * set another). */
class OSSBRIDGE_API CHttpSocket {
public:
    CHttpSocket();
    CHttpSocket(const CHttpSocket &other);
    CHttpSocket &operator=(const CHttpSocket &other);
    virtual ~CHttpSocket();

    int Socket();
    int Connect(char *host, int port);
    const char *FormatRequestHeader(char *server, char *object, long &length, char *cookie,
                                    char *referer, long from, long to, int serverType);
    int SendRequest(const char *header = 0, long length = 0);
    long Receive(char *buffer, long maxLength);
    int CloseSocket();
    int GetRequestHeader(char *header, int maxLength) const;
    int SetTimeout(int milliseconds, int type = 0);
    const char *GetResponseHeader(int &length);
    int GetResponseLine(char *line, int maxLength);
    int GetField(const wchar_t *name, wchar_t *value, int maxLength);
    int GetServerState();

private:
    void CopyFrom(const CHttpSocket &other);
    void ReadResponseHeader();

    char requestHeader_[1024];
    char responseHeader_[1024];
    int port_;
    char addressText_[256];
    /* Handed over to a copy, hence mutable; socket_ is -1 when there is none. */
    mutable int connected_;
    mutable int socket_;
    int lineCursor_;
    int headerReceived_;
    int headerSize_;
    int receiveLimitMs_;
};
#endif /* __cplusplus */

#endif /* OSSBRIDGE_H */
