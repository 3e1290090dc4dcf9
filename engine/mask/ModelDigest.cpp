// The model file's SHA-256 through Nettle, built into each model module: only a run that loads a
// model maps the hash library.

#include "engine/mask/SubjectNetwork.h"

#include <nettle/sha2.h>

namespace tintavo {

std::string ModelSha256(const std::vector<char>& bytes) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text;
}

} // namespace tintavo
