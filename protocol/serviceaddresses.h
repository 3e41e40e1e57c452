#pragma once

// The service's public web sites, which texts for the user name and links point to: the product's own site
// (self-service, downloads, security advice) and the issuing authority's site. Under the reserved domain
// "example": a real deployment sets its own.
namespace serviceaddresses {

inline constexpr const char* productSite = "https://tavlo.example";
inline constexpr const char* issuerSite = "https://issuer.example";

} // namespace serviceaddresses
