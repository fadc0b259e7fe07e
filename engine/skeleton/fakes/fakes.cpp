// Every fake compiled once, so a seam that no longer matches its fake fails
// the build here rather than in the first test that uses it.
#include "engine/core-eval/eval_budget.h"
#include "engine/core-plan/split_view.h"
#include "engine/core-regions/list_rows_binding.h"
#include "engine/core-regions/member_activation.h"
#include "engine/skeleton/fakes/fake_app_call_book.h"
#include "engine/skeleton/fakes/fake_app_core.h"
#include "engine/skeleton/fakes/fake_clipboard.h"
#include "engine/skeleton/fakes/fake_code_runner.h"
#include "engine/skeleton/fakes/fake_contract_links.h"
#include "engine/skeleton/fakes/fake_core.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/fake_delivery_host.h"
#include "engine/skeleton/fakes/fake_engine_state_builder.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/skeleton/fakes/fake_host_hooks.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/fake_layout_store.h"
#include "engine/skeleton/fakes/fake_list_forest.h"
#include "engine/skeleton/fakes/fake_list_items_host.h"
#include "engine/skeleton/fakes/fake_location_opener.h"
#include "engine/skeleton/fakes/fake_measurers.h"
#include "engine/skeleton/fakes/fake_rendering_observer.h"
#include "engine/skeleton/fakes/fake_row_hooks.h"
#include "engine/skeleton/fakes/fake_scene_publisher.h"
#include "engine/skeleton/fakes/fake_scheduled_host.h"
#include "engine/skeleton/fakes/fake_session_dispatcher.h"
#include "engine/skeleton/fakes/fake_session_journal.h"
#include "engine/skeleton/fakes/fake_slot_core.h"
#include "engine/skeleton/fakes/fake_solver.h"
#include "engine/skeleton/fakes/fake_tree_view.h"
#include "engine/skeleton/fakes/fake_turn_runner.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"
#include "engine/skeleton/fakes/recording_worker_host.h"
#include "layout/api/tree_view.h"

namespace telso::fakes {

// One object of each, so every override is instantiated.
void instantiate_every_fake() {
  // An override marked as such whose signature has drifted already fails where its header is
  // included; building an object also catches a pure virtual that has no override yet. None of the
  // objects is passed to another, so their order carries no meaning and a new fake can go anywhere
  // in the list.
  FakeAppCallBook app_calls;
  FakeAppCoreStarter app_core;
  FakeCore core;
  FakeDataBook book;
  FakeEngineStateBuilder builder;
  FakeEvalHost host;
  FakeFontHook font_hook;
  FakeFontSource font_source;
  FakeEnvironmentDependants dependants;
  FakeFlushTask flush;
  FakeFlushWaker flush_waker;
  FakeRetiredLayoutSession retired;
  FakeSolverChooser chooser;
  FakeLeafClass leaf_class;
  FakeHostTextMeasurer host_measurer;
  FakeRowSource row_source;
  FakeRowsView rows_view;
  FakePropertySink property_sink;
  FakeListEventSink list_events;
  FakeKeptBinding kept_binding;
  FakePersistHook persist;
  FakeActionsFeature actions;
  FakeNativeSlotObserver native_slots;
  FakeSlotPersistenceHook persistence;
  FakeTurnObserver turn_observer;
  FakeHostFactsSource facts_source;
  FakeListForest forest;
  FakeListItemsHost items;
  FakeRenderingObserver observer;
  FakeCodeRunner runner;
  // This and the next three lack the Fake prefix but are built the same way, so each must keep a
  // constructor that needs no arguments.
  ListRowsBinding binding;
  RegionRowEntries row_entries;
  ContractLinks links;
  // Unlike its neighbours it is cast to void, which marks it as used and keeps compilers from
  // warning about an unused local.
  MemberActivation activation;
  (void)activation;
  // The only object here given constructor arguments.
  FakeScenePublisher publisher(1, 1);
  FakeSolver solver;
  // Building the tree also makes the shared default leaf record that `add` puts in new nodes.
  FakeTreeView tree;
  FakeLayoutStore layout_store;
  FakeTurnRunner turns;
  FakeSessionJournal journal;
  FakeDeliveryHost delivery_host;
  FakeScheduledHost scheduled_host;
  FakeSessionDispatcher dispatcher;
  FakeLocationOpener opener;
  RecordingLayoutDriver driver;
  // Comes with the header of `RecordingLayoutDriver`, so it has no include of its own.
  FixedAdvanceMeasurer measurer;
  FakeMeasuredLeaf leaf;
  // No call is made: the assignment alone proves that the function still converts to the callback
  // type, so an incompatible change to its parameters or return type stops the build here.
  TelsoMeasureCallback callback = fixed_advance_measure;
  (void)callback;
}

}  // namespace telso::fakes
