// The SIP service the component is made for; set at build time.
#pragma once

#ifndef FONAXIS_SERVICE_DOMAIN
#define FONAXIS_SERVICE_DOMAIN "fonaxis.example"
#endif
#ifndef FONAXIS_SERVICE_SIP_DOMAIN
#define FONAXIS_SERVICE_SIP_DOMAIN "sip.fonaxis.example"
#endif
#ifndef FONAXIS_REGISTRATION_PORT
#define FONAXIS_REGISTRATION_PORT 80
#endif

// Host of the service and of its registration page.
constexpr const char* kServiceDomain = FONAXIS_SERVICE_DOMAIN;
// Domain of the service's SIP registrar.
constexpr const char* kServiceSipDomain = FONAXIS_SERVICE_SIP_DOMAIN;
constexpr int kRegistrationPort = FONAXIS_REGISTRATION_PORT;
