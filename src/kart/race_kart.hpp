#pragma once
// One kart of a race: the 43 snapshot fields (the network record is its
// base, so the wire form and the race share one definition), then the
// kart's own car, finish time, computer-driver state and start-line entry.

#include <cstdint>
#include <memory>
#include <optional>

#include "wheelbase/car.hpp"
#include "wire/kart_snapshot.hpp"
#include "wire/race_records.hpp"

namespace dunevar::kart {

using network::Ground;
using network::Stats;

// One start-line entry of the roster.
struct RaceEntry {
    std::uint64_t car = 0;  // index in the vehicle catalogue
    Stats stats;            // the car's tuning for this race

    bool operator==(const RaceEntry&) const = default;
};

enum class DriverMode : std::uint32_t {
    Cruise = 0,  // computer driver following its lane
    Dodge = 1,   // computer driver holding a dodge steer until dodge_until
    Human = 2,   // takes a human input
};

// The kart's vehicle-physics car, owned alone and kept on the heap so the
// kart record stays small; copying a kart copies its car.
class OwnedCar {
public:
    OwnedCar() = default;
    explicit OwnedCar(std::unique_ptr<wheelbase::Car> car) : car_(std::move(car)) {}
    OwnedCar(const OwnedCar& other) : car_(other.car_ ? std::make_unique<wheelbase::Car>(*other.car_) : nullptr) {}
    OwnedCar& operator=(const OwnedCar& other) {
        if (this != &other) car_ = other.car_ ? std::make_unique<wheelbase::Car>(*other.car_) : nullptr;
        return *this;
    }
    OwnedCar(OwnedCar&&) noexcept = default;
    OwnedCar& operator=(OwnedCar&&) noexcept = default;

    explicit operator bool() const { return car_ != nullptr; }
    wheelbase::Car* get() const { return car_.get(); }
    wheelbase::Car& operator*() const { return *car_; }
    wheelbase::Car* operator->() const { return car_.get(); }
    std::unique_ptr<wheelbase::Car> take() { return std::move(car_); }
    void put(std::unique_ptr<wheelbase::Car> car) { car_ = std::move(car); }
    void reset() { car_.reset(); }

private:
    std::unique_ptr<wheelbase::Car> car_;
};

struct RaceKart : network::KartSnapshot {
    OwnedCar car;                  // absent until the kart first drives; never for fliers
    std::optional<float> finish;   // race time, set once when the lap target is reached
    DriverMode driver = DriverMode::Human;
    float dodge_steer = 0.0f;      // steer held while dodging
    float dodge_until = 0.0f;      // race clock when the dodge ends
    float lane = 0.0f;             // computer driver's lane, -1..1 of the half-width
    float cpu_memory = 0.0f;       // lane memory of the computer driver
    float phase = 0.0f;            // lane weave phase
    float boost_timer = 0.0f;      // computer nitro timer, negative while waiting
    std::uint32_t seed = 0;        // per-kart hash seed
    RaceEntry entry;
    float assist_memory = 0.0f;    // lane memory when assisting a human or a finished kart
};

}  // namespace dunevar::kart
