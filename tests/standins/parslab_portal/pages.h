// The portal stand-in's pages as HTML text. Pure functions of their
// arguments; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "portal_server.h"

namespace korvane::standins::parslab {

std::string htmlEscape(const std::string& s);
std::string loginPage(bool withPassword, const std::string& alert);
std::string cloudflarePage();
std::string listPage(const std::vector<PortalAnalysis>& list, const Scenario& sc);
std::string detailPage(const PortalAnalysis& a, const Scenario& sc);
std::string createPage(const Scenario& sc);
std::string notFoundPage(const std::string& path);
std::string maintenancePage();

}  // namespace korvane::standins::parslab
