// Ed25519 verification (RFC 8032, "pure" Ed25519) without a crypto library, for systems whose
// own has none (Windows CNG). Ported from TweetNaCl (Bernstein, van Gastel, Janssen, Lange,
// Schwabe, Smetsers; https://tweetnacl.cr.yp.to), which its authors placed in the public domain:
// its field and group arithmetic, SHA-512's constants and crypto_sign_open, unchanged in
// substance. Changes: SHA-512 takes its input in pieces (the message is never copied) and
// compresses a block in the standard's plain form, for speed; a signature whose S is not below
// the group order L is refused, as RFC 8032 section 5.1.7 asks (and OpenSSL does). Not
// constant-time where that does not matter: every input of a verification is public.
#include "common/ed25519_portable.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vkt::ed25519::portable {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;
using gf = std::array<i64, 16>;  // a field element in 16 limbs of 16 bits

// ---- SHA-512 -------------------------------------------------------------------------------

constexpr u64 K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// Initial hash state, copied into each new Sha512 by its constructor.
constexpr u64 kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                        0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                        0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Right rotation; every caller passes a count from 1 to 61, so neither shift reaches 64.
u64 R(u64 x, int c) {
  return (x >> c) | (x << (64 - c));
}
u64 Ch(u64 x, u64 y, u64 z) {
  return (x & y) ^ (~x & z);
}
u64 Maj(u64 x, u64 y, u64 z) {
  return (x & y) ^ (x & z) ^ (y & z);
}
u64 Sigma0(u64 x) {
  return R(x, 28) ^ R(x, 34) ^ R(x, 39);
}
u64 Sigma1(u64 x) {
  return R(x, 14) ^ R(x, 18) ^ R(x, 41);
}
u64 sigma0(u64 x) {
  return R(x, 1) ^ R(x, 8) ^ (x >> 7);
}
u64 sigma1(u64 x) {
  return R(x, 19) ^ R(x, 61) ^ (x >> 6);
}

// Big-endian 8-byte load, the word order of SHA-512; ts64 below is the matching store.
u64 dl64(const u8* x) {
  u64 u = 0;
  for (int i = 0; i < 8; ++i)
    u = (u << 8) | x[i];
  return u;
}

void ts64(u8* x, u64 u) {
  for (int i = 7; i >= 0; --i) {
    x[i] = static_cast<u8>(u);
    u >>= 8;
  }
}

// One 128-byte block into the state, in FIPS 180-4's own form (TweetNaCl's rotating copy of the
// working variables is about three times slower, and a package is tens of MB).
void hash_block(u64 z[8], const u8* m) {
  // Message schedule: the block's 16 words, then 64 more from the recurrence.
  u64 w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = dl64(m + 8 * t);
  for (int t = 16; t < 80; ++t)
    w[t] = sigma1(w[t - 2]) + w[t - 7] + sigma0(w[t - 15]) + w[t - 16];
  u64 a = z[0], b = z[1], c = z[2], d = z[3], e = z[4], f = z[5], g = z[6], h = z[7];
  for (int t = 0; t < 80; ++t) {
    u64 t1 = h + Sigma1(e) + Ch(e, f, g) + K[t] + w[t];
    u64 t2 = Sigma0(a) + Maj(a, b, c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  z[0] += a;
  z[1] += b;
  z[2] += c;
  z[3] += d;
  z[4] += e;
  z[5] += f;
  z[6] += g;
  z[7] += h;
}

// Streaming digest: add() takes pieces of any size, and finish() pads and writes the 64 bytes;
// finish() does not reset the state, so one object makes one digest.
class Sha512 {
 public:
  Sha512() { std::memcpy(state_, kIv, sizeof state_); }
  void add(const u8* bytes, std::size_t n) {
    // An empty message may come as a null pointer, which memcpy must not be given.
    if (n == 0) return;
    total_ += n;
    // A partly filled buffer is topped up first; if the input still doesn't fill it, the bytes
    // wait there.
    if (used_ > 0) {
      std::size_t take = std::min(n, sizeof block_ - used_);
      std::memcpy(block_ + used_, bytes, take);
      used_ += take;
      bytes += take;
      n -= take;
      if (used_ < sizeof block_) return;
      hash_block(state_, block_);
      used_ = 0;
    }
    // Whole blocks are hashed straight from the input, and the rest, under 128 bytes, is kept for
    // the next call.
    for (; n >= sizeof block_; bytes += sizeof block_, n -= sizeof block_)
      hash_block(state_, bytes);
    std::memcpy(block_, bytes, n);
    used_ = n;
  }
  void finish(u8 out[64]) {
    u8 tail[256] = {};
    std::memcpy(tail, block_, used_);
    // Padding: byte 0x80, zeros, then the length in bits as a 128-bit big-endian number in the
    // last 16 bytes.
    tail[used_] = 128;
    // The 0x80 byte and 16 length bytes must fit: with 111 bytes buffered, 0x80 lands at 111 and
    // the length at 112 to 127; from 112 on a second block is needed.
    std::size_t n = used_ < 112 ? 128 : 256;
    // Bits are bytes times 8: the high word is the top three bits of total_, the low word total_
    // shifted by 3.
    ts64(tail + n - 16, total_ >> 61);
    ts64(tail + n - 8, total_ << 3);
    hash_block(state_, tail);
    if (n == 256) hash_block(state_, tail + 128);
    for (int i = 0; i < 8; ++i)
      ts64(out + 8 * i, state_[i]);
  }

 private:
  u64 state_[8];
  // Bytes not yet hashed; used_ counts them and stays below 128 between calls.
  u8 block_[128];
  std::size_t used_ = 0;
  u64 total_ = 0;
};

// ---- GF(2^255 - 19) ------------------------------------------------------------------------

constexpr gf gf0 = {};
constexpr gf gf1 = {1};
constexpr gf D = {0x78a3, 0x1359, 0x4dca, 0x75eb, 0xd8ab, 0x4141, 0x0a4d, 0x0070,
                  0xe898, 0x7779, 0x4079, 0x8cc7, 0xfe73, 0x2b6f, 0x6cee, 0x5203};
constexpr gf D2 = {0xf159, 0x26b2, 0x9b94, 0xebd6, 0xb156, 0x8283, 0x149a, 0x00e0,
                   0xd130, 0xeef3, 0x80f2, 0x198e, 0xfce7, 0x56df, 0xd9dc, 0x2406};
constexpr gf X = {0xd51a, 0x8f25, 0x2d60, 0xc956, 0xa7b2, 0x9525, 0xc760, 0x692c,
                  0xdc5c, 0xfdd6, 0xe231, 0xc0a4, 0x53fe, 0xcd6e, 0x36d3, 0x2169};
constexpr gf Y = {0x6658, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666,
                  0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666};
constexpr gf I = {0xa0b0, 0x4a0e, 0x1b27, 0xc4ee, 0xe478, 0xad2f, 0x1806, 0x2f43,
                  0xd7a7, 0x3dfb, 0x0099, 0x2b4d, 0xdf0b, 0x4fc1, 0x2480, 0x2b83};

// Leaves limbs 1 to 15 in 0..65535: adding 2^16 and then passing c-1 moves floor(o/65536) up. The
// carry out of limb 15 wraps into limb 0 times 38 (c-1 plus 37(c-1)), since 2^256 is 38 modulo
// 2^255-19; (i+1)*(i<15) is index 0 when i is 15.
void car25519(gf& o) {
  for (int i = 0; i < 16; ++i) {
    o[i] += i64{1} << 16;
    i64 c = o[i] >> 16;
    o[(i + 1) * (i < 15)] += c - 1 + 37 * (c - 1) * (i == 15);
    o[i] -= c * 65536;
  }
}

// Swaps p and q when b is 1 and leaves them when b is 0, with no branch: c is all ones or all
// zeros.
void sel25519(gf& p, gf& q, int b) {
  i64 c = ~(i64{b} - 1);
  for (int i = 0; i < 16; ++i) {
    i64 t = c & (p[i] ^ q[i]);
    p[i] ^= t;
    q[i] ^= t;
  }
}

// Canonical value below p = 2^255-19 (limbs 0xffed, 0xffff..., 0x7fff): after three carries, p is
// subtracted with borrows, and the difference is kept only when no borrow leaves the top limb;
// this runs twice, then each limb is written as two bytes, low first.
void pack25519(u8* o, const gf& n) {
  gf m = {}, t = n;
  car25519(t);
  car25519(t);
  car25519(t);
  for (int j = 0; j < 2; ++j) {
    m[0] = t[0] - 0xffed;
    for (int i = 1; i < 15; ++i) {
      m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
      m[i - 1] &= 0xffff;
    }
    m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
    int b = static_cast<int>((m[15] >> 16) & 1);
    m[14] &= 0xffff;
    sel25519(t, m, 1 - b);
  }
  for (int i = 0; i < 16; ++i) {
    o[2 * i] = static_cast<u8>(t[i] & 0xff);
    o[2 * i + 1] = static_cast<u8>(t[i] >> 8);
  }
}

// Equal elements can have different limbs, so canonical encodings are compared.
bool neq25519(const gf& a, const gf& b) {
  u8 c[32], d[32];
  pack25519(c, a);
  pack25519(d, b);
  return std::memcmp(c, d, 32) != 0;
}

// Low bit of the canonical value; pack and unpackneg use it as the sign of x.
u8 par25519(const gf& a) {
  u8 d[32];
  pack25519(d, a);
  return d[0] & 1;
}

// The top bit of byte 31 is dropped: in a point encoding it holds x's sign, which unpackneg reads
// on its own.
void unpack25519(gf& o, const u8* n) {
  for (int i = 0; i < 16; ++i)
    o[i] = n[2 * i] + (i64{n[2 * i + 1]} << 8);
  o[15] &= 0x7fff;
}

// A and Z work limb by limb without carrying; limbs may go negative or past 16 bits until a later
// M carries them.
void A(gf& o, const gf& a, const gf& b) {
  for (int i = 0; i < 16; ++i)
    o[i] = a[i] + b[i];
}

void Z(gf& o, const gf& a, const gf& b) {
  for (int i = 0; i < 16; ++i)
    o[i] = a[i] - b[i];
}

// Schoolbook product into 31 limbs; limb 16+i weighs 2^256·2^(16i), which is 38·2^(16i) modulo p,
// so it folds into limb i before two carry passes.
void M(gf& o, const gf& a, const gf& b) {
  i64 t[31] = {};
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      t[i + j] += a[i] * b[j];
  for (int i = 0; i < 15; ++i)
    t[i] += 38 * t[i + 16];
  for (int i = 0; i < 16; ++i)
    o[i] = t[i];
  car25519(o);
  car25519(o);
}

void S(gf& o, const gf& a) {
  M(o, a, a);
}

// Inverse as i^(p-2) by square-and-multiply from bit 253 down: p-2 = 2^255-21 has bits 0 to 254
// set except bits 2 and 4, and starting from c = i covers bit 254.
void inv25519(gf& o, const gf& i) {
  gf c = i;
  for (int a = 253; a >= 0; --a) {
    S(c, c);
    if (a != 2 && a != 4) M(c, c, i);
  }
  o = c;
}

// i^(2^252-3), whose exponent has bits 0 to 251 set except bit 1; unpackneg takes its square root
// with it.
void pow2523(gf& o, const gf& i) {
  gf c = i;
  for (int a = 250; a >= 0; --a) {
    S(c, c);
    if (a != 1) M(c, c, i);
  }
  o = c;
}

// ---- The curve: points in extended coordinates (X, Y, Z, T) --------------------------------

using Point = std::array<gf, 4>;

// Every read of q comes before the first write to p, so add(p, p) doubles p, as scalarmult uses
// it.
void add(Point& p, const Point& q) {
  gf a, b, c, d, t, e, f, g, h;
  Z(a, p[1], p[0]);
  Z(t, q[1], q[0]);
  M(a, a, t);
  A(b, p[0], p[1]);
  A(t, q[0], q[1]);
  M(b, b, t);
  M(c, p[3], q[3]);
  M(c, c, D2);
  M(d, p[2], q[2]);
  A(d, d, d);
  Z(e, b, a);
  Z(f, d, c);
  A(g, d, c);
  A(h, b, a);
  M(p[0], e, f);
  M(p[1], h, g);
  M(p[2], g, f);
  M(p[3], e, h);
}

void cswap(Point& p, Point& q, int b) {
  for (int i = 0; i < 4; ++i)
    sel25519(p[i], q[i], b);
}

// Affine x and y from one inversion of Z; the encoding is y with x's parity in the top bit of byte
// 31.
void pack(u8* r, const Point& p) {
  gf tx, ty, zi;
  inv25519(zi, p[2]);
  M(tx, p[0], zi);
  M(ty, p[1], zi);
  pack25519(r, ty);
  r[31] ^= static_cast<u8>(par25519(tx) << 7);
}

// p = s * q, for a 32-byte little-endian scalar s; q is used up.
void scalarmult(Point& p, Point& q, const u8* s) {
  // From the neutral point (0, 1, 1, 0), each step keeps q - p equal to the original q: on a 0 bit
  // p doubles and q becomes p + q; on a 1 bit the swaps double q and make p = p + q. After 256
  // bits, top first, p = s·q.
  p = {gf0, gf1, gf1, gf0};
  for (int i = 255; i >= 0; --i) {
    int b = (s[i / 8] >> (i & 7)) & 1;
    cswap(p, q, b);
    add(q, p);
    add(p, p);
    cswap(p, q, b);
  }
}

void scalarbase(Point& p, const u8* s) {
  Point q = {X, Y, gf1, {}};
  M(q[3], X, Y);
  scalarmult(p, q, s);
}

// The group order L, little-endian.
constexpr u8 L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Reduces a 64-digit base-256 number mod L. Each digit i from 63 down to 32 is cleared by
// subtracting 16·x[i]·L shifted to start at digit i-32: L's top byte 0x10 times 16 cancels x[i],
// and L's low 20 bytes reach the digits below, each left in -128..127.
void modL(u8* r, i64 x[64]) {
  i64 carry;
  for (int i = 63; i >= 32; --i) {
    carry = 0;
    int j;
    for (j = i - 32; j < i - 12; ++j) {
      x[j] += carry - 16 * x[i] * L[j - (i - 32)];
      carry = (x[j] + 128) >> 8;
      x[j] -= carry * 256;
    }
    x[j] += carry;
    x[i] = 0;
  }
  // Then multiples of L remove digit 31's bits from bit 4 up, digits are masked to 0..255, the
  // leftover carry's multiple of L is taken off, and the last pass carries and writes bytes.
  carry = 0;
  for (int j = 0; j < 32; ++j) {
    x[j] += carry - (x[31] >> 4) * L[j];
    carry = x[j] >> 8;
    x[j] &= 255;
  }
  for (int j = 0; j < 32; ++j)
    x[j] -= carry * L[j];
  for (int i = 0; i < 32; ++i) {
    x[i + 1] += x[i] >> 8;
    r[i] = static_cast<u8>(x[i] & 255);
  }
}

// The 64-byte number r reduced modulo L into its first 32 bytes.
void reduce(u8* r) {
  i64 x[64];
  for (int i = 0; i < 64; ++i)
    x[i] = r[i];
  // All 64 bytes are cleared and modL writes only the low 32, so the upper half reads zero.
  std::memset(r, 0, 64);
  modL(r, x);
}

// -A from the encoding of A; false when it is no point of the curve.
bool unpackneg(Point& r, const u8* p) {
  // x comes from y: num = y^2 - 1, den = D·y^2 + 1, and x^2·den must equal num.
  gf t, chk, num, den, den2, den4, den6;
  r[2] = gf1;
  unpack25519(r[1], p);
  S(num, r[1]);
  M(den, num, D);
  Z(num, num, r[2]);
  A(den, r[2], den);

  S(den2, den);
  S(den4, den2);
  M(den6, den4, den2);
  M(t, den6, num);
  M(t, t, den);

  // Candidate x = num·den^3·(num·den^7)^(2^252-3); den6·num·den above is num·den^7.
  pow2523(t, t);
  M(t, t, num);
  M(t, t, den);
  M(t, t, den);
  M(r[0], t, den);

  S(chk, r[0]);
  M(chk, chk, den);
  if (neq25519(chk, num)) M(r[0], r[0], I);

  S(chk, r[0]);
  M(chk, chk, den);
  if (neq25519(chk, num)) return false;

  // x is negated when its parity equals the encoded sign, so the point is -A; T = x·y since Z is
  // 1.
  if (par25519(r[0]) == (p[31] >> 7)) Z(r[0], gf0, r[0]);
  M(r[3], r[0], r[1]);
  return true;
}

// S < L, compared from the most significant byte.
bool below_order(const u8* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] < L[i]) return true;
    if (s[i] > L[i]) return false;
  }
  return false;  // equal
}

}  // namespace

bool verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::byte> message,
            std::span<const std::uint8_t, 64> signature) {
  const u8* r = signature.data();
  const u8* s = signature.data() + 32;
  // S below L is checked first, so S + L never passes for the same signature.
  if (!below_order(s)) return false;
  Point q;
  if (!unpackneg(q, public_key.data())) return false;

  // h = SHA-512 of R, then the key, then the message, reduced mod L.
  u8 h[64];
  Sha512 digest;
  digest.add(r, 32);
  digest.add(public_key.data(), 32);
  digest.add(reinterpret_cast<const u8*>(message.data()), message.size());
  digest.finish(h);
  reduce(h);

  Point p, base;
  scalarmult(p, q, h);  // -h·A
  scalarbase(base, s);  // S·B
  // S·B - h·A must encode to R byte for byte, so an R that is not its point's canonical encoding
  // never matches.
  add(p, base);
  u8 t[32];
  pack(t, p);
  return std::memcmp(t, r, 32) == 0;
}

void sha512(std::span<const std::byte> message, std::span<std::uint8_t, 64> out) {
  Sha512 digest;
  digest.add(reinterpret_cast<const u8*>(message.data()), message.size());
  digest.finish(out.data());
}

}  // namespace vkt::ed25519::portable
