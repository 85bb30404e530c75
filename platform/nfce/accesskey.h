#pragma once
// The access key of an NFC-e: 44 characters that name the document at the tax authority.
//
//   cUF(2) AAMM(4) CNPJ(14) mod(2) serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1)
//
// AAMM is the year and month of dhEmi. The check digit is modulo 11 over the first 43
// characters, weights 2..9 from the right, restarting at 2; a character weighs its code less 48
// (digits their value; the letters of an alphanumeric CNPJ A = 17 ... Z = 42); a remainder of 0
// or 1 gives 0, any other r gives 11 - r.

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane::nfce {

struct KeyFields {
    int cUF = 0;          // IBGE code of the emitter's state
    int year = 0;         // of dhEmi, four digits
    int month = 0;        // of dhEmi
    QString cnpj;         // 14 characters: 12 of 0-9/A-Z, then 2 digits (a CPF padded with zeros)
    int model = 65;
    int series = 0;       // 0..999
    qint64 number = 0;    // nNF, 1..999999999
    int emissionType = 1; // tpEmis: 1 normal, 9 offline contingency
    int code = 0;         // cNF, 0..99999999
};

// The check digit of the first 43 characters; nullopt when they are not 43 of 0-9/A-Z.
std::optional<int> checkDigit(QStringView first43);

// The 44 characters, or nullopt when a field does not fit its place.
std::optional<QString> accessKey(const KeyFields &fields);

// True when the authority refuses cNF for this nNF (rejection 897): equal to the number, or a
// repeated digit or a run of the sequence 0123456789 (wrapping) across its 8 digits.
bool refusedCode(int code, qint64 number);

// The cNF of a document: seed (the receipt's code) modulo 10^8, moved on by one until the
// authority accepts it for this number; the same inputs always give the same code.
int documentCode(qint64 seed, qint64 number);

} // namespace corvane::nfce
