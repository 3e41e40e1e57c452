#pragma once

#include <QCoreApplication>
#include <QString>

#include "deps/cpp_modules/ByteArray.h"

class ByteArraySender;
class Configuration;
class Message;
class PasswordHash;
class PcFingerprintProvider;
class RandomNumberGenerator;
class SoftwareFingerprintProvider;
class UserCertificates;

// The client side of one login with the server: the handshake (M1, answered by M2), the password proof that
// carries an RSA-encrypted secret and the PC identifiers (M3, answered by the certificate list 106), and the
// request for the phone call that reads out a one-time code (112, answered by 113). One Handshake, then any
// number of GetCertificates or TriggerIvr; a retry after a refused password reuses the handshake.
//
// Every encrypted message takes the next number of the sequence counter, and so does every encrypted reply
// expected, before it is looked at: after one handshake the n-th certificate request sends its inner frame
// with 2n and expects 2n + 1. A request that fails in the transport has taken one number only.
//
// The server may answer any request with a retry answer (110, the user may try again) or an abandon answer
// (111, the login cannot go on); both become exceptions with an English technical text and mostly a Danish
// text for the user.
//
// A plain record: copied freely; the three services are not owned.
class LongTermProtocol {
    Q_DECLARE_TR_FUNCTIONS(LongTermProtocol)

public:
    // Stage of the exchange, as the response tests and the answers' handlers are told.
    enum Stage { StageHandshake = 0, StageCertificates = 1, StageOtp = 3, StageIvr = 5 };

    // Copies the server keys and parameters from the settings and takes the software fingerprint once;
    // neither the configuration nor the fingerprint provider is kept.
    LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                     PcFingerprintProvider* pcFingerprintProvider,
                     SoftwareFingerprintProvider* softwareFingerprintProvider, Configuration* configuration);

    // requestKind and version go to the server in M1; the download flow passes 6 and the program's version.
    void Handshake(int requestKind, const QString& version);
    // Proves the password and returns the user's certificate chains.
    UserCertificates GetCertificates(const QString& userId, const QString& password);
    // Asks the server to start the phone call; returns when the server reports that the call was started.
    void TriggerIvr();

    // The service provider's name from the last handshake.
    const QString& serviceProviderName() const { return _sp; }
    // Where a newer version of the program can be had, as the last handshake that named one said; else empty.
    const QString& newVersionUrl() const { return _newVersionUrl; }

    // RSA encryption of at most 253 bytes with the type-2 block of PKCS #1 v1.5 under a 2048-bit key given as
    // DER SubjectPublicKeyInfo; the result is always 256 bytes. The block's filler comes from the random
    // source. Throws ProtocolException for too much data or a key of another size.
    ByteArray EncryptWithServerPublicKey(const ConstSlice& key, const ConstSlice& data);

    // The server's answers: the exception of a retry answer, whatever its code, and of an abandon answer;
    // HandleMessageAbandon returns quietly for a message of any other type. stage tells a wrong one-time code
    // (StageOtp) from a wrong password.
    void HandleMessageRetry(const Message& message, int stage);
    void HandleMessageAbandon(const Message& message, int stage);

private:
    // Sets _B and _K: SRP with the password input salt | secret | password hash | software fingerprint.
    void CalculateSecret(const PasswordHash& ph, const ByteArray& secret, const ByteArray& softwareFingerprint);
    ByteArray BuildM3(const PasswordHash& ph, const ByteArray& encrypted, const ByteArray& certHash);
    // Returns when message has the expected type; hands retry and abandon answers to their handlers; throws
    // ProtocolException for anything else.
    void TestForExpectedResponse(const Message& message, int expected, int stage);
    // The same for received bytes whose type word should be expectedOuterType: any other message is read as a
    // plain one and tested as above.
    void TestForExpectedResponse(const ByteArray& response, int expectedOuterType, int stage);
    // The message in an encrypted reply, which takes the next number of the sequence counter.
    Message ReadEncryptedReply(const ByteArray& reply, int expected, int stage);

    ByteArraySender* _sender;
    RandomNumberGenerator* _randomNumberGenerator;
    PcFingerprintProvider* _pcFingerprintProvider;
    ByteArray _serverOuterPublicKey; // DER SubjectPublicKeyInfo of the server's 2048-bit RSA key
    ByteArray _srpModulus;
    ByteArray _hParams;
    ByteArray _sigParams;
    ByteArray _paramCert;
    ByteArray _softwareFingerprint;
    ByteArray _A; // the server's SRP value
    ByteArray _s; // the salt
    QString _sp;
    QString _newVersionUrl;
    ByteArray _B; // this side's SRP value of the last password proof, encoded
    ByteArray _K; // SHA-256 of the shared SRP secret: the key of the encrypted frames
    int _messageCounter = 0;
};
