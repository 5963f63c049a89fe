// Hover and selection motion of the main window's cards, rows and tiles, on the virtual
// animation clock: each is part of the way there mid-motion (a jump would not be), ends
// exactly where its state is, and then nothing ticks.
#include "Tonewarden/mainwindow/AddFocusAppCell.h"
#include "Tonewarden/mainwindow/FeatureHighlightCard.h"
#include "Tonewarden/mainwindow/SidebarItem.h"
#include "Tonewarden/design/DesignSystem.h"

#include "Support/qt/ManualAnimationDriver.h"

#include <gmock/gmock.h>

#include <QEnterEvent>
#include <QVBoxLayout>

namespace tw {
namespace {

// The first selection is made before the driver exists, so it lands at once; later changes
// animate.
TEST(SidebarMotion, SelectionSpringsFromTheOldRowToTheNew)
{
    QWidget sidebar;
    auto* column = new QVBoxLayout(&sidebar);
    auto* mixer = new SidebarItem("Mixer", "slider.horizontal.3", Color::brandSage(), &sidebar);
    auto* profiles = new SidebarItem("Profiles", "rectangle.stack", Color::brandSage(), &sidebar);
    column->addWidget(mixer);
    column->addWidget(profiles);
    mixer->setSelected(true);
    EXPECT_EQ(mixer->selectionAmount(), 1) << "the first selection is there at once";
    sidebar.show();

    // From here on, animation time moves only when advanced by hand.
    ManualAnimationDriver driver;
    mixer->setSelected(false);
    profiles->setSelected(true);
    driver.advance(100);
    EXPECT_GT(profiles->selectionAmount(), 0.2);
    EXPECT_LT(profiles->selectionAmount(), 0.95);
    // Mid-motion the two amounts sum to 1, so the selection moves from one row to the other rather
    // than each row fading on its own.
    EXPECT_NEAR(mixer->selectionAmount() + profiles->selectionAmount(), 1, 1e-9) << "the two rows move together";
    driver.advance(400);
    EXPECT_EQ(profiles->selectionAmount(), 1);
    EXPECT_EQ(mixer->selectionAmount(), 0);
    // After 500 ms both amounts have settled exactly and no animation is left running.
    EXPECT_FALSE(driver.isRunning());
}

TEST(CardMotion, FeatureCardLiftsUnderThePointerAndSettlesBackAtRest)
{
    QWidget strip;
    auto* card = new FeatureHighlightCard("bolt.fill", Color::brandCoral(), "Title", "Text", &strip);
    strip.show();
    ManualAnimationDriver driver;
    // An enter event at a point inside the card starts the lift as a real pointer would.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    driver.advance(64);
    EXPECT_GT(card->hoverAmount(), 0.1);
    EXPECT_LT(card->hoverAmount(), 0.9);
    driver.advance(120);
    EXPECT_GT(card->hoverAmount(), 0.9);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    // After the pointer leaves, the card returns exactly to zero hover and its resting fill.
    driver.advance(600);
    EXPECT_EQ(card->hoverAmount(), 0);
    EXPECT_EQ(card->currentFill(), Color::white(0.035));
    EXPECT_FALSE(driver.isRunning());
}

TEST(TileMotion, HoverScaleSpringsToItsSizeAndBackToExactlyOne)
{
    AddFocusAppCell cell;
    cell.show();
    ManualAnimationDriver driver;
    cell.setHovering(true);
    driver.advance(60);
    EXPECT_GT(cell.hoverScale(), 1.005);
    EXPECT_LT(cell.hoverScale(), 1.035);
    driver.advance(400);
    // A settled hover lands exactly on 1.04, not merely near it.
    EXPECT_EQ(cell.hoverScale(), 1.04);
    cell.setHovering(false);
    driver.advance(30);
    // Reversing twice mid-motion must still settle exactly at 1 with the driver stopped.
    cell.setHovering(true); // back before it settled
    driver.advance(30);
    cell.setHovering(false);
    driver.advance(400);
    EXPECT_EQ(cell.hoverScale(), 1);
    EXPECT_FALSE(driver.isRunning());
}

} // namespace
} // namespace tw
