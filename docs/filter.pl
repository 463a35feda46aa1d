#!/usr/bin/perl
# Doxygen's input filter. In the headers it shows declarations as a user
# reads them, without the implementation's names (those that end in an
# underscore) that a declaration spells out:
# - a template parameter that only picks an overload (`class =
#   std::enable_if_t<...>` or `std::enable_if_t<...> = 0`) is left out; the
#   overload's /// comment says what it takes;
# - a base class of the implementation's (`: public Signal_`) or a private
#   one (Connection's Handle) is left out; Signal declares what users call of
#   Signal_ itself;
# - a type that an implementation name computes (`typename Result_<R,
#   M>::type`) reads `unspecified`; its /// comment says what it is.
# In the Markdown pages a link to an example's source (examples/x.cc) goes to
# the example's page in the reference.
# Line breaks are kept, so that warnings point at the right lines.
use strict;
use warnings;

local $/;
my $text = <>;
my $args = qr/(<(?:[^<>]++|(?-1))*>)/;
my $lines = sub { "\n" x (() = $_[0] =~ /\n/g) };
$text =~ s{,\s*(?:(?:class|typename)\s*=\s*std::enable_if_t\s*$args|std::enable_if_t\s*$args\s*=\s*0)}
          {$lines->($&)}ge;
$text =~ s~\s*:\s*(?:public\s+\w+_|private\s+[\w:]+\s*$args?)\s*\{~$lines->($&) . " {"~ge;
$text =~ s{typename\s+\w+_\s*${args}::type\b}{"unspecified" . $lines->($&)}ge;
$text =~ s{\]\(examples/(\w+)\.cc\)}{]($1_8cc-example.html)}g;
print $text;
