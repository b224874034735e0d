// The error classes of UTF-8 byte pairs, in three tables of 16 (the method
// of Keiser and Lemire): by the high nibble of a pair's first byte, its low
// nibble, and the high nibble of the second byte.  A pair is in error where
// all three share a bit; kTwoConts marks a continuation byte after another,
// which is right only where a three- or four-byte lead two or three bytes
// back asks for it.  The host's validators and the transcoding kernels look
// them up with a byte shuffle.
#ifndef ICV_KIT_UTF8_CLASSES_H
#define ICV_KIT_UTF8_CLASSES_H

namespace tov::utf8_class {

constexpr char kTooShort = 1, kTooLong = 2, kOverlong3 = 4, kTooLarge = 8, kSurrogate = 16,
               kOverlong2 = 32, kTooLarge1000 = 64, kOverlong4 = 64,
               kTwoConts = static_cast<char>(128);
constexpr char kCarry = static_cast<char>(kTooShort | kTooLong | kTwoConts);
constexpr char kLarge = static_cast<char>(kCarry | kTooLarge | kTooLarge1000);
constexpr char kCont8 =
    static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4);
constexpr char kCont9 =
    static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge);
constexpr char kContAB =
    static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge);
constexpr char kByte1High[16] = {kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTwoConts,
                                 kTwoConts,
                                 kTwoConts,
                                 kTwoConts,
                                 kTooShort | kOverlong2,
                                 kTooShort,
                                 kTooShort | kOverlong3 | kSurrogate,
                                 kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr char kByte1Low[16] = {static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
                                static_cast<char>(kCarry | kOverlong2),
                                kCarry,
                                kCarry,
                                static_cast<char>(kCarry | kTooLarge),
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                static_cast<char>(kLarge | kSurrogate),
                                kLarge,
                                kLarge};
constexpr char kByte2High[16] = {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                 kTooShort, kTooShort, kCont8,    kCont9,    kContAB,   kContAB,
                                 kTooShort, kTooShort, kTooShort, kTooShort};
} // namespace tov::utf8_class

#endif // ICV_KIT_UTF8_CLASSES_H
