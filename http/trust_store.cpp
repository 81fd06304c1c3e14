#include "http/trust_store.h"

void LoadSystemTrust(SSL_CTX *context) { SSL_CTX_set_default_verify_paths(context); }
