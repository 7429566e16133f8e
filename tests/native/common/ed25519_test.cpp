// The package signature's check: RFC 8032's own examples through the system's verifier and the
// portable one, the base64 texts keys and signatures travel in, and (Linux) the portable verifier
// held against OpenSSL over many signatures OpenSSL made, good and tampered.
#include <gtest/gtest.h>

#include <random>

#include "common/ed25519.hpp"
#include "common/ed25519_portable.hpp"
#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace vkt::ed25519 {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

std::span<const std::byte> as_message(const std::vector<std::uint8_t>& bytes) {
  return std::as_bytes(std::span(bytes));
}

// Both verifiers must give the same answer; it is returned.
bool both(const PublicKey& key, std::span<const std::byte> message, const Signature& signature) {
  bool system = verify(key, message, signature);
  EXPECT_EQ(system, portable::verify(key, message, signature));
  return system;
}

// RFC 8032, section 7.1, tests 1 to 3 (public key, message, signature).
struct Example {
  const char* key;
  const char* message;
  const char* signature;
};
constexpr Example kExamples[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, TheRfcExamplesVerifyAndNothingNearThemDoes) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.signature);
    PublicKey key = fixed<32>(hex(example.key));
    std::vector<std::uint8_t> message = hex(example.message);
    Signature signature = fixed<64>(hex(example.signature));
    EXPECT_TRUE(both(key, as_message(message), signature));

    // Single bits of the signature and the key flipped (a spread of them: the portable verifier
    // takes milliseconds), and a byte more or less.
    for (std::size_t bit = 0; bit < 64 * 8; bit += 19) {
      Signature bad = signature;
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(both(key, as_message(message), bad)) << "signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < 32 * 8; bit += 11) {
      PublicKey bad = key;
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(both(bad, as_message(message), signature)) << "key bit " << bit;
    }
    std::vector<std::uint8_t> longer = message;
    longer.push_back(0);
    EXPECT_FALSE(both(key, as_message(longer), signature));
    if (!message.empty()) {
      std::vector<std::uint8_t> shorter(message.begin(), message.end() - 1);
      EXPECT_FALSE(both(key, as_message(shorter), signature));
    }
  }
}

TEST(Ed25519, ASignatureWhoseSIsNotBelowTheOrderIsRefused) {
  // S + L is the same scalar modulo L: the group equation holds, but RFC 8032 (and OpenSSL)
  // refuse it, so one package never has two valid signatures.
  const Example& example = kExamples[0];
  PublicKey key = fixed<32>(hex(example.key));
  Signature signature = fixed<64>(hex(example.signature));
  constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                      0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                      0,    0,    0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(both(key, {}, signature));
}

TEST(Ed25519, Base64TextsOfExactlyTheRightLength) {
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::string text = to_base64(bytes);
  EXPECT_EQ(text.size(), 88u);
  ASSERT_TRUE(signature_from_base64(text));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), signature_from_base64(text)->begin()));
  EXPECT_TRUE(signature_from_base64(text + "\n"));  // a .sig file's line feed
  EXPECT_TRUE(signature_from_base64(" " + text));   // blanks around it
  EXPECT_EQ(to_base64(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  EXPECT_EQ(from_base64("Zm9vYmE="), (std::vector<std::uint8_t>{'f', 'o', 'o', 'b', 'a'}));
  EXPECT_EQ(from_base64(""), std::vector<std::uint8_t>{});

  for (std::string bad : {
           text.substr(0, 84),                           // 63 bytes
           text.substr(0, 86),                           // no padding
           text.substr(0, 40) + "!" + text.substr(41),   // not the alphabet
           text.substr(0, 40) + "-" + text.substr(41),   // the URL alphabet
           text.substr(0, 40) + "\n" + text.substr(41),  // a break inside
           text.substr(0, 85) + "B==",  // unused bits set: a second text for the bytes
           text + "AAAA",               // 67 bytes
           std::string("=") + text.substr(1),
           std::string(88, '='),
       }) {
    EXPECT_FALSE(signature_from_base64(bad)) << bad;
  }
  EXPECT_FALSE(public_key_from_base64(text));  // 64 bytes are no key
  EXPECT_TRUE(public_key_from_base64(to_base64(std::span(bytes).first(32))));
}

#ifndef _WIN32
// Keys, signatures and digests made by OpenSSL.
struct OpenSslKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  PublicKey public_key{};

  explicit OpenSslKey(std::mt19937& random) {
    std::array<std::uint8_t, 32> seed;
    for (auto& b : seed)
      b = static_cast<std::uint8_t>(random());
    key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    std::size_t size = public_key.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size), 1);
  }
  Signature sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
    Signature out{};
    std::size_t size = out.size();
    EXPECT_EQ(EVP_DigestSign(context.get(), out.data(), &size, message.data(), message.size()), 1);
    return out;
  }
};

TEST(Ed25519Portable, ItsSha512IsOpenSsls) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> bytes(1000);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(random());
  // Every length across the padding's edges (111, 112, 127, 128 ...) and more than one block.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    std::array<std::uint8_t, 64> ours{}, theirs{};
    portable::sha512(std::as_bytes(std::span(bytes).first(length)), ours);
    unsigned size = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), length, theirs.data(), &size, EVP_sha512(), nullptr), 1);
    ASSERT_EQ(ours, theirs) << length;
  }
}

TEST(Ed25519Portable, AgreesWithOpenSslOnItsSignaturesGoodAndTampered) {
  std::mt19937 random(29);
  int good = 0, refused = 0;
  for (int round = 0; round < 22; ++round) {
    OpenSslKey signer(random);
    OpenSslKey other(random);
    std::size_t lengths[] = {0, 1, 63, 64, 111, 112, 127, 128, 129, 1000, 70000};
    std::vector<std::uint8_t> message(lengths[round % std::size(lengths)]);
    for (auto& b : message)
      b = static_cast<std::uint8_t>(random());
    Signature signature = signer.sign(message);
    SCOPED_TRACE("round " + std::to_string(round));

    EXPECT_TRUE(portable::verify(signer.public_key, as_message(message), signature));
    ++good;
    // Tampered: random bits of the signature, a byte of the message, the other key, the other
    // key's signature of the same message, random signatures.
    std::vector<std::pair<std::vector<std::uint8_t>, std::pair<PublicKey, Signature>>> cases;
    for (int i = 0; i < 8; ++i) {
      Signature bad = signature;
      std::size_t bit = random() % (64 * 8);
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      cases.push_back({message, {signer.public_key, bad}});
    }
    if (!message.empty()) {
      std::vector<std::uint8_t> changed = message;
      changed[random() % changed.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      cases.push_back({changed, {signer.public_key, signature}});
    }
    cases.push_back({message, {other.public_key, signature}});
    cases.push_back({message, {signer.public_key, other.sign(message)}});
    Signature noise;
    for (auto& b : noise)
      b = static_cast<std::uint8_t>(random());
    cases.push_back({message, {signer.public_key, noise}});

    for (const auto& [bytes, pair] : cases) {
      EXPECT_FALSE(both(pair.first, as_message(bytes), pair.second));
      ++refused;
    }
  }
  std::cout << good << " good signatures verified, " << refused
            << " tampered ones refused, by OpenSSL and the portable verifier alike\n";
}
#endif

}  // namespace
}  // namespace vkt::ed25519
