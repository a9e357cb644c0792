// EMAIL: one outgoing mail and the SMTP sender that delivers it (RFC 5321 SMTP, RFC 4954
// AUTH with LOGIN (draft-murchison-sasl-login) and RFC 2195 CRAM-MD5). SendMail delivers a finished
// message in one ESMTP dialogue; Send composes the message from the fields first (mime.cpp).
// Every call connects anew and leaves the object unchanged.
#pragma once
#include "lib/core/strings.h"
#include "lib/core/stringarray.h"

class EMAIL
{
public:
    STRING Sender;          // the "From: " line of a composed message only
    STRING Receiver;        // bare address: greeting domain, envelope sender and recipient, "To: "
    STRING MailFrom;        // envelope sender when not empty (else Receiver)
    STRING Subject;         // as the caller passed it
    STRING SmtpHost;        // host name or address; "host:port" reaches another port than 25
    STRING User;            // login; no AUTH unless both User and Password are set
    STRING Password;
    STRING Text;            // body of a composed message
    STRINGARRAY Attachments;    // complete MIME part texts for a composed message

    // NULL texts count as empty. Sender, Receiver and SmtpHost lose blanks at both ends;
    // an empty Sender becomes "anonymous".
    EMAIL(const char* sender, const char* receiver, const char* subject, const char* text,
          const char* smtpHost);
    ~EMAIL();

    // Sends message from MailFrom (or Receiver) to Receiver through SmtpHost, each line's
    // bytes as they are but for the line end (CR LF, LF or a bare CR goes as CR LF) and the
    // dot-stuffing; a CR LF is added only when the message does not end with a line end.
    // 1 when the server took it (2xx to the closing "."), else 0. errorText gets at most
    // errorSize - 1 characters of the server's last reply line (on success the reply to "."),
    // or the connection error; a refused login reads "-ERR " and the server's reply. timeout
    // (ms) is the wait for the greeting and the last login step.
    int SendMail(const STRING& message, char* errorText, unsigned errorSize, int timeout);

    // Composes and sends with a 15000 ms wait; errorText as for SendMail (at most 255 chars).
    int Send(char* errorText, unsigned errorSize);
    // The whole message: From, To, Date (RFC 5322, UTC), Subject, then the body lines and, with
    // Attachments, a multipart/mixed body. CR LF line ends; header values lose CR and LF.
    STRING ComposeMessage();
    // A boundary that no attachment contains: the base text, then as many "$" as needed.
    STRING MakeBoundary();

    // The greeting domain used when Receiver has no domain; set by the program at start.
    static void SetFallbackDomain(const char* domain);
    static STRING GetFallbackDomain();

private:
    EMAIL(const EMAIL&) = delete;
    EMAIL& operator=(const EMAIL&) = delete;
};

// 1 when the system DNS library "dnsapi" can be loaded; it is freed again at once.
int IsDnsApiAvailable();
