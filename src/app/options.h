// Options: every command-line flag of the agent, with its default, and the
// declaration that binds them to a FlagSet in the order of the usage listing.
#pragma once

#include <chrono>
#include <string>

#include "app/flags.h"

namespace korvane::app {

struct Options {
  std::string config;
  std::string replay;
  std::string listen;
  std::string connect;
  std::string driver;
  bool dryRun = false;
  bool listInterfaces = false;
  bool capture = false;
  std::string ports;
  std::string sign;
  bool install = false;
  bool uninstall = false;
  std::string installUser;
  bool parslabProbe = false;
  std::string parslabCreds;
  std::string parslabProfile;
  bool parslabHeadful = false;
  bool parslabEncrypt = false;
  bool parslabFetch = false;
  std::string parslabAnalysis;
  std::string parslabOut;
  bool ministryPoll = false;
  std::string ministryServer;
  std::string ministryKey;
  bool ministrySession = false;
  bool ministryRunPending = false;
  bool ministryRunAts = false;
  bool ministryAtsAssisted = false;
  bool ministryStock = false;
  std::string ministryStockOut;
  std::string ministryProfile;
  bool ministryHeadful = true;
  std::chrono::nanoseconds ministryWait{};
  bool ministryDryrun = false;
  std::string ministryDate;
  std::string ministrySpecies;
  std::string ministryChip;
  std::string ministryTag;
  std::string ministryOwnerTC;
  std::string ministryDrugType;
  std::string ministryDrugQty;
  std::string ministryDrugSource;
  std::string ministryDose;
  std::string ministryDoseExpl;
  std::string ministryDoseDay;
  std::string ministryDoseFreq;
  std::string ministryDoseSpanType;
  std::string ministryDoseSpan;
  std::string ministryDoseAnimal;
  multiFlag ministryDrug;
  multiFlag ministryDiagnosis;
  bool version = false;
  bool results = false;
  bool resend = false;
  // The arguments after the flags (the IDs of --resend).
  std::vector<std::string> rest;
};

// Declares every flag on `fs`, bound to the fields of `o`, with the defaults.
void declareFlags(FlagSet& fs, Options& o);

}  // namespace korvane::app
