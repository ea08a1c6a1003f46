// The report's printer against a simulated card: the detail line of the temperature and
// voltage errors, built from the device's own values.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "field_fill.hpp"
#include "problem_printers.hpp"
#include "status_sim_fixture.hpp"

namespace qim::test {
namespace {

// Each test sets sensor values in the simulated card, sends one error bit through the device-aware
// printer and compares the last printed line with one assembled from the model's own field texts.
// The expected numbers therefore come from the fill of the same device, so printer and model must
// agree on value and format. State must be set before printed() runs, and value() has to be called
// after it, because printed() is what fills values_.
class DetailLines : public StatusSim {
  protected:
    // The printed lines of error bit `bit` on node 0, in the text report's notation.
    std::string printed(unsigned bit) {
        zarn_handle_t *d = device(0);
        qim_error_t err{};
        EXPECT_EQ(zarn_open(d, &err), 0u);
        std::ostringstream out;
        // A float such as 41.5 leaves this stream as 41.50, the form of the model's real-number
        // texts, so both sides can be compared as strings.
        out << std::fixed << std::setprecision(2);
        err_warn_printer printer;
        print_active_errors(out, printer, std::uint64_t{1} << bit, d);
        // Runs while the handle is still open, on the sensor state the printer has just used. Each
        // test calls printed() once, so the slots start out null.
        fill_kiv_fields(d, values_.slots, false, false, nullptr);
        zarn_close(d, &err);
        return out.str();
    }

    // The last line of a printed message.
    static std::string last_line(const std::string &lines) {
        // The text ends in a newline, so the search starts one before it. For "a\nb\n" end is 3,
        // the newline at 1 is found and "b\n" is returned. With a single line rfind gives npos,
        // and adding 1 wraps to 0, which returns the whole text.
        const std::size_t end = lines.size() - 1;
        return lines.substr(lines.rfind('\n', end - 1) + 1);
    }

    // A device value as the model stores it, or "Unavailable".
    std::string value(const char *field, const char *unit) const {
        const char *text = values_[field_index(kiv_fields, field)];
        // A missing value gets no unit, so the result is the bare word.
        return text != nullptr ? std::string(text) + unit : "Unavailable";
    }

    values_array<kiv_field_count> values_;
};

TEST_F(DetailLines, TemperatureCritical) {
    set_state("nodes.0.card.sensors.alert_type", "1");
    set_state("nodes.0.card.sensors.alert_value", "740");
    const std::string lines = printed(4);
    EXPECT_EQ(lines.substr(0, lines.size() - last_line(lines).size()),
              "\t    The temperature of this device is at a critical threshold. All \n"
              "\t        reads and writes will fail. \n");
    EXPECT_EQ(last_line(lines),
              "\t        Alarm value is " + value("current_sysmon_alert_value", " degC") +
                  ", Allowed range is " + value("temp_setpoint_low_deg_c", " degC") + " to " +
                  value("temp_setpoint_shutdown_deg_c", " degC") + ".\n");
    // Without this check the comparison above would also pass if both sides said Unavailable.
    EXPECT_NE(value("current_sysmon_alert_value", ""), "Unavailable");
}

TEST_F(DetailLines, AlarmOfAnotherTypeIsUnavailable) {
    // The Voltages test pairs type 2 with bit 6. Under temperature bit 4 the alarm value is
    // withheld, while the range is still printed.
    set_state("nodes.0.card.sensors.alert_type", "2");
    const std::string line = last_line(printed(4));
    EXPECT_EQ(line, "\t        Alarm value is Unavailable, Allowed range is " +
                        value("temp_setpoint_low_deg_c", " degC") + " to " +
                        value("temp_setpoint_shutdown_deg_c", " degC") + ".\n");
}

TEST_F(DetailLines, TemperatureOverCritical) {
    set_state("nodes.0.card.sensors.alert_type", "8");
    set_state("nodes.0.card.sensors.alert_value", "760");
    const std::string line = last_line(printed(5));
    EXPECT_EQ(line, "\t        Alarm value is " + value("current_sysmon_alert_value", " degC") +
                        ", Allowed range is " + value("overtemp_setpoint_low_deg_c", " degC") +
                        " to " + value("overtemp_setpoint_high_deg_c", " degC") + ".\n");
}

TEST_F(DetailLines, Voltages) {
    set_state("nodes.0.card.sensors.alert_type", "2");
    set_state("nodes.0.card.sensors.alert_value", "350");
    const std::string line = last_line(printed(6));
    EXPECT_EQ(line, "\t        Min/Avg/Max " + value("vccint_min_volts", "V") + "/" +
                        value("vccint_avg_volts", "V") + "/" + value("vccint_peak_volts", "V") +
                        ", Alarm value is " + value("current_sysmon_alert_value", "V") +
                        ", Allowed range is " + value("vccint_setpoint_low_volts", "V") + " to " +
                        value("vccint_setpoint_high_volts", "V") + ".\n");
}

TEST_F(DetailLines, AuxiliaryVoltageWithoutAverage) {
    set_state("nodes.0.card.sensors.alert_type", "4");
    set_state("nodes.0.card.sensors.vccaux_v", "0");
    const std::string line = last_line(printed(7));
    // A zero reading leaves the average absent, which justifies the literal Unavailable, without a
    // V, in the line below.
    EXPECT_EQ(value("vccaux_avg_volts", "V"), "Unavailable");
    EXPECT_EQ(line, "\t        Min/Current/Max " + value("vccaux_min_volts", "V") +
                        "/Unavailable/" + value("vccaux_peak_volts", "V") + ", Alarm value is " +
                        value("current_sysmon_alert_value", "V") + ", Allowed range is " +
                        value("vccaux_setpoint_low_volts", "V") + " to " +
                        value("vccaux_setpoint_high_volts", "V") + ".\n");
}

}  // namespace
}  // namespace qim::test
